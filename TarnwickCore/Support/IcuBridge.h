#pragma once

#include <QLocale>
#include <QString>

#include <unicode/locid.h>
#include <unicode/unistr.h>

// The few places that need ICU beyond what Qt offers (date skeletons, the
// medium date style, full case folding) cross over through here.
namespace tarnwick::IcuBridge {

icu::UnicodeString toIcu(const QString& text);
QString fromIcu(const icu::UnicodeString& text);

// The ICU locale of a Qt locale; Qt's C locale reads as "en_US_POSIX".
icu::Locale locale(const QLocale& locale);

} // namespace tarnwick::IcuBridge
