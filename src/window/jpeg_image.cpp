// Decoding of a JPEG file into a QImage with libjpeg, every failure turned into a message.
#include "window/jpeg_image.h"

#include <QFile>

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace morvane {
namespace {

// The same budget as Qt's own image readers: a damaged header may claim a picture of several
// gigabytes, and the allocation alone could take the whole program down.
constexpr qsizetype MaxDecodedBytes = qsizetype{256} * 1024 * 1024;

// libjpeg's own error manager calls exit() on a fatal error; ours jumps back to the decoder.
struct ErrorManager {
    jpeg_error_mgr pub;  // first member: libjpeg hands its address back to our callbacks
    std::jmp_buf escape;
    char fatal[JMSG_LENGTH_MAX];
    char firstWarning[JMSG_LENGTH_MAX];
};

// Lives in the caller's frame so that nothing local to the function holding setjmp changes
// between setjmp and a longjmp.
struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
};

ErrorManager& Owner(j_common_ptr cinfo) {
    return *reinterpret_cast<ErrorManager*>(cinfo->err);
}

[[noreturn]] void JumpOut(j_common_ptr cinfo) {
    ErrorManager& err = Owner(cinfo);
    err.pub.format_message(cinfo, err.fatal);
    std::longjmp(err.escape, 1);
}

// A truncated or corrupt stream is only a warning to libjpeg, which goes on with grey pixels;
// the first one is kept so that such a picture is refused instead of shown damaged.
void KeepFirstWarning(j_common_ptr cinfo, int level) {
    if (level >= 0)
        return;  // trace messages
    ErrorManager& err = Owner(cinfo);
    if (err.pub.num_warnings++ == 0)
        err.pub.format_message(cinfo, err.firstWarning);
}

void WriteNothing(j_common_ptr) {}

void ReadHeader(Decoder& d, JpegHeader& header) {
    jpeg_read_header(&d.cinfo, TRUE);
    header.components = d.cinfo.num_components;
    header.jfif = d.cinfo.saw_JFIF_marker;
    header.densityUnit = d.cinfo.density_unit;
    header.xDensity = d.cinfo.X_density;
    header.yDensity = d.cinfo.Y_density;
}

// Nothing here may own a resource: a longjmp from libjpeg skips every destructor on its way.
bool DecodeInto(Decoder& d, const QByteArray& bytes, JpegFile& out) {
    d.cinfo.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = JumpOut;
    d.err.pub.emit_message = KeepFirstWarning;
    d.err.pub.output_message = WriteNothing;
    if (setjmp(d.err.escape)) {
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    jpeg_create_decompress(&d.cinfo);
    jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    ReadHeader(d, out.header);
    d.cinfo.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&d.cinfo);
    const qsizetype rowBytes = qsizetype{d.cinfo.output_width} * 3;
    if (rowBytes * d.cinfo.output_height > MaxDecodedBytes) {
        std::snprintf(d.err.fatal, sizeof d.err.fatal, "image trop grande (%u x %u)",
                      d.cinfo.output_width, d.cinfo.output_height);
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    jpeg_start_decompress(&d.cinfo);
    out.image = QImage(static_cast<int>(d.cinfo.output_width),
                       static_cast<int>(d.cinfo.output_height), QImage::Format_RGB888);
    if (out.image.isNull()) {
        std::snprintf(d.err.fatal, sizeof d.err.fatal, "mémoire insuffisante");
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = out.image.scanLine(static_cast<int>(d.cinfo.output_scanline));
        jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
    jpeg_destroy_decompress(&d.cinfo);
    if (d.err.pub.num_warnings == 0)
        return true;
    std::snprintf(d.err.fatal, sizeof d.err.fatal, "%s", d.err.firstWarning);
    return false;
}

JpegFile Failure(QString message) {
    JpegFile result;
    result.error = std::move(message);
    return result;
}

}  // namespace

JpegFile LoadJpegFile(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return Failure(QStringLiteral("Fichier introuvable : %1").arg(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return Failure(
            QStringLiteral("Impossible d'ouvrir le fichier %1 : %2").arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    JpegFile result;
    Decoder decoder{};
    if (DecodeInto(decoder, bytes, result))
        return result;
    return Failure(QStringLiteral("Image JPEG endommagée ou illisible : %1 (%2)")
                       .arg(path, QString::fromUtf8(decoder.err.fatal)));
}

}  // namespace morvane
