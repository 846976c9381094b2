// Reading morvane-view's options, and the export they ask for.
#include "viewer/viewer_options.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <limits>

#include "recording/recording_file.h"
#include "site_db/site_database.h"
#include "viewer/archive_bench.h"
#include "viewer/file_names.h"
#include "viewer/start_clock.h"
#include "viewer/view_export.h"

namespace morvane::viewer {
namespace {

// Turns the words of the command line into ViewerOptions, or into a French message at the first
// problem, and runs the export they describe. Words are taken one by one; combinations are judged
// after the last, so the order of options does not matter. RunExport then works from a data file
// or hands over to the archive. Both ways settle the range, refuse one that holds nothing, check
// the target and only then write. The numbers returned follow the exit codes listed in the help
// text.
std::optional<std::int64_t> IsoSeconds(const QString& text) {
    QDateTime at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid()) {
        // A bare date stands for its midnight, so "--to 2026-12-17" ends the view as that day
        // begins.
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (!day.isValid())
            return std::nullopt;
        at = QDateTime(day, QTime(0, 0));
    }
    // Only the written date and time are used, with no conversion through a time zone, so the
    // result compares directly with the times of a file's own clock.
    const QDate d = at.date();
    const QTime t = at.time();
    // The time of day is cut to whole seconds: 14:03:55 adds 50,635 to the seconds of the days
    // before it.
    return DaysFromCivil(d.year(), d.month(), d.day()) * 86400 + t.msecsSinceStartOfDay() / 1000;
}

// One bad part refuses the whole list. Blanks around a number and repeats are accepted: "0, 3,3"
// chooses channels 0 and 3, while "0,,3" fails on its empty part.
std::optional<std::array<bool, kChannels>> ChannelList(const QString& text) {
    std::array<bool, kChannels> chosen{};
    bool any = false;
    for (const QString& part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int c = part.trimmed().toInt(&ok);
        // `ok` has to be looked at, since toInt returns 0 on failure and 0 is a channel.
        if (!ok || c < 0 || c >= kChannels)
            return std::nullopt;
        chosen[static_cast<std::size_t>(c)] = true;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return chosen;
}

// The separator is a small x, so "960X540" stays one part and is refused.
std::optional<QSize> SizeOf(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return std::nullopt;
    bool okW = false;
    bool okH = false;
    const int w = parts[0].toInt(&okW);
    const int h = parts[1].toInt(&okH);
    // The limits themselves are accepted: 200x150 and 4000x3000 both pass. The message for --size
    // repeats these numbers and must follow them.
    if (!okW || !okH || w < 200 || h < 150 || w > 4000 || h > 3000)
        return std::nullopt;
    return QSize(w, h);
}

}  // namespace

// Compares where the month and the day first appear in the locale's short date format. "M/d/yy"
// has them at 0 and 2 and gives MonthDay; "dd/MM/yyyy" has them at 3 and 0 and gives DayMonth. A
// format lacking either letter falls to DayMonth.
DayOrder LocaleDayOrder() {
    const QString format = QLocale().dateFormat(QLocale::ShortFormat);
    const auto month = format.indexOf(QLatin1Char('M'));
    const auto day = format.indexOf(QLatin1Char('d'));
    return month >= 0 && day >= 0 && month < day ? DayOrder::MonthDay : DayOrder::DayMonth;
}

// The suffixes, defaults, channel numbers and exit codes in this text are written by hand, so a
// change in ParseViewerOptions or RunExport has to be carried over here.
QString ViewerHelp() {
    return QStringLiteral(
        "Usage : morvane-view [FICHIER]\n"
        "        morvane-view --export SORTIE.png|SORTIE.svg|SORTIE.csv [options] FICHIER\n"
        "        morvane-view --db CONNEXION [--bench BANC]\n"
        "        morvane-view --db CONNEXION --bench BANC --export SORTIE [options]\n"
        "\n"
        "Affiche un fichier de données de Morvane ou de morvane-record : les sept canaux selon\n"
        "la date et l'heure, du minimum au maximum de chaque colonne de pixels, et suit un\n"
        "fichier en cours d'enregistrement.\n"
        "\n"
        "Sans écran, --export écrit la vue dans SORTIE (fichier temporaire puis renommage) :\n"
        "  --export SORTIE       image PNG (trois fois la taille de la vue), image SVG, ou\n"
        "                        tableau CSV (heures ISO 8601, point décimal, ligne de titres,\n"
        "                        et en dernière colonne l'instant de chaque ligne en UTC)\n"
        "  --from AAAA-MM-JJTHH:MM:SS   début de la vue (défaut : début du fichier)\n"
        "  --to AAAA-MM-JJTHH:MM:SS     fin de la vue, exclue (défaut : fin du fichier)\n"
        "  --channels 0,3,5      canaux montrés (défaut : les sept)\n"
        "  --dates jm|mj         lire les dates jour/mois ou mois/jour quand le fichier ne le\n"
        "                        dit pas (défaut : selon la langue du système)\n"
        "  --size LxH            taille de la vue en pixels d'écran (défaut : 960x540)\n"
        "  --help                ce texte\n"
        "\n"
        "Depuis l'archive du site (morvane-archive) plutôt qu'un fichier :\n"
        "  --db CONNEXION        chaîne de connexion PostgreSQL (\"host=... dbname=...\" ou\n"
        "                        postgresql://...) ; le mot de passe vient de ~/.pgpass, d'un\n"
        "                        fichier de service ou de PGPASSFILE, jamais de la commande\n"
        "  --bench BANC          le banc à montrer (sans lui, la fenêtre propose la liste)\n"
        "  --from et --to se lisent alors à l'heure locale de cet ordinateur ; avec --bench,\n"
        "  ils vont aussi sans --export : la fenêtre s'ouvre sur cette période.\n"
        "\n"
        "Les lignes illisibles et une dernière ligne incomplète sont signalées sur la sortie\n"
        "d'erreur.\n"
        "\n"
        "Codes de sortie : 0 fichier écrit ; 2 option refusée ou fichier illisible (rien n'est\n"
        "écrit) ; 1 écriture impossible ; 3 aucune ligne dans la période demandée (rien n'est\n"
        "écrit) ; 4 archive injoignable ou absente de la base ; 5 banc inconnu de l'archive.\n");
}

// The variant holds the options, or the message for the first problem met. An option given twice
// keeps its last value, whereas a second file name is refused.
std::variant<ViewerOptions, QString> ParseViewerOptions(const QStringList& arguments) {
    ViewerOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Moves the loop's own index, so the value is not met again as a word of its own. The next
        // word is taken whatever it looks like: after "--export", a following "--from" is the
        // value, and the suffix test then refuses it.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        // Handled before value() is called, because this flag takes none and would otherwise
        // swallow the next word.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
            continue;
        }
        // Whatever does not begin with two dashes is a file name, apart from the "-h" caught
        // above.
        if (!arg.startsWith(QLatin1String("--"))) {
            if (!options.file.isEmpty())
                return QStringLiteral("un seul fichier à la fois : « %1 » en trop").arg(arg);
            options.file = arg;
            continue;
        }
        // From here on each option needs a value, so an unknown option standing last is reported
        // as lacking one.
        const auto given = value();
        if (!given)
            return QStringLiteral("l'option %1 attend une valeur").arg(arg);
        if (arg == QLatin1String("--export")) {
            // Refused here, so the exporters' fallback to Png is not reached from a mistyped
            // suffix on the command line.
            if (!ExportFormatOf(*given))
                return QStringLiteral("« %1 » : le nom doit finir par .png, .svg ou .csv")
                    .arg(*given);
            options.exportPath = *given;
        } else if (arg == QLatin1String("--from") || arg == QLatin1String("--to")) {
            const auto seconds = IsoSeconds(*given);
            if (!seconds)
                return QStringLiteral(
                           "%1 « %2 » : date ISO 8601 attendue, par exemple "
                           "2026-12-16T14:03:55")
                    .arg(arg, *given);
            (arg == QLatin1String("--from") ? options.from : options.to) = seconds;
        } else if (arg == QLatin1String("--channels")) {
            const auto channels = ChannelList(*given);
            if (!channels)
                return QStringLiteral(
                           "--channels « %1 » : numéros de 0 à 6 séparés par des "
                           "virgules attendus")
                    .arg(*given);
            options.channels = *channels;
        } else if (arg == QLatin1String("--dates")) {
            if (*given != QLatin1String("jm") && *given != QLatin1String("mj"))
                return QStringLiteral("--dates « %1 » : jm ou mj attendu").arg(*given);
            options.order = *given == QLatin1String("jm") ? DayOrder::DayMonth : DayOrder::MonthDay;
        } else if (arg == QLatin1String("--db")) {
            // Checked while parsing, so that a string found faulty ends the run before RunExport
            // tries to open the archive.
            if (const auto problem = site_db::ConnectionStringProblem(given->toStdString()))
                return QStringLiteral("--db : %1").arg(QString::fromStdString(*problem));
            options.database = *given;
        } else if (arg == QLatin1String("--bench")) {
            // An empty name must not be stored, since an empty `bench` means below that none was
            // given.
            if (given->isEmpty())
                return QStringLiteral("--bench : nom de banc vide");
            options.bench = *given;
        } else if (arg == QLatin1String("--size")) {
            const auto size = SizeOf(*given);
            if (!size)
                return QStringLiteral("--size « %1 » : LxH attendu, de 200x150 à 4000x3000")
                    .arg(*given);
            options.size = *size;
        } else {
            return QStringLiteral("option inconnue : %1").arg(arg);
        }
    }
    // From here on only combinations are judged. An empty string or an empty optional stands for
    // an option that was not given.
    if (!options.database.isEmpty() && !options.file.isEmpty())
        return QStringLiteral("un fichier ou l'archive (--db), pas les deux");
    if (!options.bench.isEmpty() && options.database.isEmpty())
        return QStringLiteral("--bench va avec --db");
    if (!options.database.isEmpty() && options.order)
        return QStringLiteral("--dates ne sert qu'aux fichiers de données");
    if (!options.database.isEmpty() && !options.exportPath.isEmpty() && options.bench.isEmpty())
        return QStringLiteral("--export avec --db : quel banc ? (--bench)");
    // Equal bounds are refused too: the end is exclusive, so nothing could lie between them.
    if (options.from && options.to && *options.from >= *options.to)
        return QStringLiteral("--from doit précéder --to");
    // A bench of the archive opens in the window on the range asked for.
    const bool windowRange = !options.bench.isEmpty();
    // Whether --size was given shows only in a value other than 960x540. These numbers must stay
    // equal to the default in ViewerOptions, or a plain start of the window would be refused.
    if (options.exportPath.isEmpty() && (((options.from || options.to) && !windowRange) ||
                                         options.order || options.size != QSize(960, 540)))
        return QStringLiteral("--from, --to, --channels, --dates et --size vont avec --export");
    if (!options.exportPath.isEmpty() && options.file.isEmpty() && options.database.isEmpty())
        return QStringLiteral("--export : quel fichier de données ?");
    return options;
}

namespace {

// The archive's counterpart of the file path in RunExport. LastError is asked after each use of
// the bench, as it separates a failing archive from an empty range or a target that cannot be
// written, and each of these has its own exit code.
int RunArchiveExport(const ViewerOptions& options, QString& errors) {
    ArchiveFailure failure = ArchiveFailure::None;
    std::string error;
    auto bench = ArchiveBench::Open(options.database.toStdString(), options.bench.toStdString(),
                                    failure, error);
    if (!bench) {
        errors = QString::fromStdString(error);
        // Only an unknown bench gets its own code; any other failure to open counts as the archive
        // being out of reach.
        return failure == ArchiveFailure::UnknownBench ? kUnknownBench : kArchiveUnreachable;
    }
    NoteMoment("archive ouverte");
    ViewState state;
    state.shown = options.channels;
    state.from = static_cast<double>(options.from.value_or(bench->First()));
    // The end is exclusive, so the default lies one second past the last tick to take it in.
    state.to = static_cast<double>(options.to.value_or(bench->Last() + 1));
    // The exact statistics of the range tell whether it holds a tick; a single column costs
    // a few rollup rows whatever the range.
    const ViewData probe = bench->Compute(state, 1);
    // Asked before the count, so that a failed query is not reported as a range without
    // measurements.
    if (!bench->LastError().empty()) {
        errors = QString::fromStdString(bench->LastError());
        return kArchiveUnreachable;
    }
    if (probe.stats.count == 0) {
        errors = QStringLiteral(
            "la période demandée ne contient aucune mesure du banc : rien n'est écrit");
        return kEmptyRange;
    }
    // No data file is on show here, hence the zeros for device and inode; the tests for other data
    // files and for write protection still apply.
    if (const auto refusal = RefusedExportTarget(options.exportPath, 0, 0)) {
        errors = *refusal;
        return 2;
    }
    const QString caption =
        ViewCaption(bench->TimeLine(), QStringLiteral("banc %1").arg(options.bench), state);
    if (const auto failed =
            ExportContent(options.exportPath, *bench, state, options.size, caption)) {
        errors = *failed;
        // The bench is read again while the export is drawn or written. An empty LastError
        // therefore means that the writing failed, which is code 1; otherwise the archive did.
        return bench->LastError().empty() ? 1 : kArchiveUnreachable;
    }
    NoteMoment("export écrit");
    return 0;
}

}  // namespace

// The return value alone tells success: after a file is exported, `errors` may still hold notes on
// what the reading left out or how it took the dates.
int RunExport(const ViewerOptions& options, QString& errors) {
    if (!options.database.isEmpty())
        return RunArchiveExport(options, errors);
    ReadOptions read;
    // The order given by --dates goes before the locale's. It is only a preference, as the file
    // may settle the order itself; orderFromFile tells below whether it did.
    read.preferredOrder = options.order.value_or(LocaleDayOrder());
    RecordingFile file;
    if (const auto failure = file.Open(NameBytes(options.file).toStdString(), read)) {
        errors = ShownName(NameText(QByteArray::fromStdString(*failure)));
        return 2;
    }
    NoteMoment("fichier lu");
    const Recording& recording = file.Get();
    // The lines below use blocks.front(), First() and Last() without testing for an empty
    // recording and rely on this return.
    if (recording.state != FileState::Readable) {
        errors = QStringLiteral("« %1 » : %2")
                     .arg(ShownName(options.file), QString::fromStdString(EmptyReason(recording)));
        return 2;
    }
    // What the reading left out is told, whatever the export gives.
    QString notes = QString::fromStdString(ReadingNotes(recording, &file.Source()));
    const DateKey firstDate = recording.blocks.front().date;
    // The note is given only when nothing in the file decided and the choice matters: 05/05 is the
    // same day in both readings, 03/04 is not.
    if (!recording.orderFromFile && firstDate.MonthAt() == 0 &&
        firstDate.First() != firstDate.Second()) {
        // Nothing in the file tells; the reading taken is said, and how to take the other.
        const bool dayFirst = recording.order == DayOrder::DayMonth;
        if (!notes.isEmpty())
            notes += QStringLiteral(" ; ");
        notes += QStringLiteral(
                     "dates lues %1 : le fichier ne permet pas de trancher (--dates %2 "
                     "pour l'autre lecture)")
                     .arg(dayFirst ? QStringLiteral("jour/mois") : QStringLiteral("mois/jour"),
                          dayFirst ? QStringLiteral("mj") : QStringLiteral("jm"));
    }
    ViewState state;
    state.shown = options.channels;
    state.from = static_cast<double>(recording.First());
    // The last line covers one period, so the exclusive end goes that far past it: a last line at
    // 1000 with a period of 10 ends the view at 1010.
    state.to = static_cast<double>(recording.Last() + recording.period);
    if (options.from || options.to) {
        // The range is read on the file's own clock, every pass of a clock set back included.
        const std::int64_t fileFrom =
            options.from.value_or(std::numeric_limits<std::int64_t>::min() / 2);
        const std::int64_t fileTo =
            options.to.value_or(std::numeric_limits<std::int64_t>::max() / 2);
        // This is also the test for an empty range. Without time changes only the presence of a
        // result is used, and its bounds are not.
        const auto range = ViewRangeOfFileClock(recording, file.Source(), fileFrom, fileTo);
        if (!range) {
            errors = QStringLiteral(
                "la période demandée ne contient aucune ligne du fichier : rien "
                "n'est écrit");
            if (!notes.isEmpty())
                errors += QStringLiteral("\nmorvane-view : ") + notes;
            return kEmptyRange;
        }
        if (recording.timeChanges.empty()) {
            // One pass of the clock: the view is the range asked for, as the operator wrote it.
            state.from = static_cast<double>(options.from.value_or(recording.First()));
            state.to =
                static_cast<double>(options.to.value_or(recording.Last() + recording.period));
        } else {
            state.from = range->first;
            state.to = range->second;
            // The request is kept beside the wider stretch found, so that WriteCsv can leave out
            // lines inside that stretch that are dated outside the request.
            state.fileClock = std::make_pair(fileFrom, fileTo);
        }
    }
    // Set before the export so that a successful run reports the notes too. A refused target
    // replaces them, while a failed write is added after them.
    errors = notes;
    // The identity comes from the opened file rather than from the path typed. The test stands
    // before the drawing, so a refusal costs no work and leaves the target untouched.
    if (const auto refusal = RefusedExportTarget(options.exportPath, file.Device(), file.Inode())) {
        errors = *refusal;
        return 2;
    }
    const QString caption =
        ViewCaption(recording, ShownName(QFileInfo(options.file).fileName()), state);
    if (const auto failure = ExportView(options.exportPath, recording, file.Source(), state,
                                        options.size, caption)) {
        errors =
            notes.isEmpty() ? *failure : notes + QStringLiteral("\nmorvane-view : ") + *failure;
        return 1;
    }
    NoteMoment("export écrit");
    return 0;
}

}  // namespace morvane::viewer
