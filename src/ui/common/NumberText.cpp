// SPDX-License-Identifier: GPL-3.0-or-later
#include "NumberText.h"

#include <QLocale>

namespace {

// Groups the digits of a non-negative whole number by threes with spaces.
QString GroupThousands(unsigned __int128 Value) {
    QString digits;
    do {
        digits.prepend(QChar(u'0' + static_cast<char16_t>(Value % 10)));
        Value /= 10;
    } while (Value != 0);
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u' ');
    return digits;
}

// Size / Divisor with two decimals and at most ten significant digits,
// rounded half away from zero from the exact quotient.
QString FormatQuotient(std::int64_t Size, std::uint64_t Divisor) {
    using u128 = unsigned __int128;
    const u128 numerator = static_cast<u128>(static_cast<std::uint64_t>(Size)) * 100;
    const u128 wholePart = numerator / Divisor / 100;
    int integerDigits = 0;
    for (u128 w = wholePart; w != 0; w /= 10)
        ++integerDigits;
    // Digits beyond the tenth significant one are dropped (shown as zeros).
    const int dropped = integerDigits + 2 > 10 ? integerDigits + 2 - 10 : 0;
    u128 unit = 1;
    for (int i = 0; i < dropped; ++i)
        unit *= 10;
    const u128 denominator = static_cast<u128>(Divisor) * unit;
    const u128 hundredths = (2 * numerator + denominator) / (2 * denominator) * unit;
    const u128 whole = hundredths / 100;
    const unsigned cents = static_cast<unsigned>(hundredths % 100);
    // The decimal separator is the user's (QLocale's default, which follows
    // the environment): "1,50" in Czech or German, "1.50" in English or C.
    return GroupThousands(whole) + QLocale().decimalPoint() + QChar(u'0' + cents / 10) +
           QChar(u'0' + cents % 10);
}

} // namespace

QString FormatSize(std::int64_t Size) {
    if (Size < 1024) return QString::number(Size) + QStringLiteral(" b");
    if (Size >= 1024 * 1024) return FormatQuotient(Size, 1024 * 1024) + QStringLiteral(" Mb");
    return FormatQuotient(Size, 1024) + QStringLiteral(" Kb");
}

QString TotalSizeText(std::int64_t Total, std::int64_t Unknown) {
    QString text = FormatSize(Total);
    if (Unknown > 0) text += QStringLiteral(", ") + FormatCount(Unknown, "size unknown", "sizes unknown");
    return text;
}

QString FormatCount(std::int64_t Count, const char* Singular, const char* Plural) {
    const QString digits = Count < 0
                               ? u'-' + GroupThousands(0 - static_cast<unsigned __int128>(Count))
                               : GroupThousands(static_cast<unsigned __int128>(Count));
    return digits + u' ' + QString::fromLatin1(Count == 1 ? Singular : Plural);
}
