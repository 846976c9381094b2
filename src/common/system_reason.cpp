// French words for the usual errno values of opening and writing files and devices.
#include "common/system_reason.h"

#include <cerrno>
#include <system_error>

namespace morvane {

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
        default:
            return std::generic_category().message(error);
    }
}

std::string Quoted(const std::string& path) {
    return "« " + path + " »";
}

}  // namespace morvane
