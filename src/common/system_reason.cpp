// French words for the usual errno values of opening and writing files and devices.
#include "common/system_reason.h"

#include <cerrno>
#include <system_error>

namespace morvane {

// Each text is a lower-case phrase without a full stop, because callers put it after " : " in a
// longer message, as ExpandConfigFiles does. The words are held here and not asked of the system,
// so they do not change with the locale.
std::string FrenchReason(int error) {
    switch (error) {
        case ENOENT:
            return "ce chemin n'existe pas";
        case EACCES:
        case EPERM:
            return "accès refusé (droits insuffisants)";
        case EBUSY:
            return "déjà utilisé par un autre programme";
        case EISDIR:
            return "c'est un dossier";
        case ENOTDIR:
            return "une partie du chemin n'est pas un dossier";
        case ENXIO:
        case ENODEV:
            return "aucun périphérique ne répond à ce chemin";
        case EIO:
            return "erreur d'entrée-sortie du périphérique";
        case ENOSPC:
            return "le disque est plein";
        case EROFS:
            return "le système de fichiers est en lecture seule";
        case EDQUOT:
            return "quota de disque dépassé";
        case ENAMETOOLONG:
            return "nom trop long";
        case ELOOP:
            return "trop de liens symboliques";
        // Shares the switch with the errno values, so its number must differ from all of them; an
        // equal one would be a duplicate case and not compile.
        case NotARegularFile:
            return "ce n'est pas un fichier ordinaire (tube nommé, périphérique ou socket)";
        case EINVAL:
            return "valeur refusée par le système";
        // On Linux EWOULDBLOCK is the same number and lands here too.
        case EAGAIN:
            return "ressource momentanément indisponible";
        // The first is the limit of this process, the second that of the whole system.
        case EMFILE:
        case ENFILE:
            return "trop de fichiers ouverts";
        case ENOMEM:
            return "mémoire insuffisante";
        case EFBIG:
            return "fichier trop grand";
        case EPIPE:
            return "le lecteur à l'autre bout s'est arrêté";
        case ETIMEDOUT:
            return "délai dépassé";
        case ECONNREFUSED:
            return "connexion refusée";
        case EHOSTUNREACH:
        case ENETUNREACH:
            return "réseau injoignable";
        default:
            // Whatever the locale, the operator reads French; the number lets one look it up.
            return "erreur système n° " + std::to_string(error);
    }
}

std::string Quoted(const std::string& path) {
    // The path is put in unchanged, with no escaping; an empty one leaves just the marks and their
    // two spaces.
    return "« " + path + " »";
}

}  // namespace morvane
