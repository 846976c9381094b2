// The texts and captions of the settings' message boxes.
#pragma once

namespace morvane::settings_messages {

inline constexpr const char* InvalidValue = "Valeur non valide !";
inline constexpr const char* InvalidValueCaption = "Erreur 01";

inline constexpr const char* VmaxNotAboveVmin = "Vmax doit être supérieure à Vmin !";
inline constexpr const char* VrefPlusNotAboveVrefMinus = "V REF+ doit être supérieure à V REF - !";
inline constexpr const char* NotAboveCaption = "Erreur 02";

inline constexpr const char* PeriodTooShort = "La période doit être supérieure à 480 secondes !";
// Timer3 counts its interval in a signed 32-bit number of milliseconds: 2147483647 ms is the
// longest period it can hold.
inline constexpr const char* PeriodTooLong =
    "La période doit être inférieure à 2147483,648 secondes (environ 24,8 jours) !";
inline constexpr const char* PeriodCaption = "Erreur 03";

// A span too wide for a double (or, for the calibration, a new span too many times the
// accepted one): History, rows and labels computed from it would be infinite or NaN for good.
inline constexpr const char* ScaleSpanOutOfRange = "L'écart entre Vmax et Vmin est hors limites !";
inline constexpr const char* VrefSpanOutOfRange =
    "L'écart entre V REF+ et V REF - est hors limites !";
inline constexpr const char* SpanCaption = "Erreur 08";

}  // namespace morvane::settings_messages
