// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameOrder.h"

#include <QLocale>

QCollator NameCollator(Qt::CaseSensitivity Case, bool NumbersByValue) {
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Case);
    collator.setNumericMode(NumbersByValue);
    // Punctuation counts, so that names differing only in it, such as "a-b" and "ab", are not
    // taken as equal.
    collator.setIgnorePunctuation(false);
    return collator;
}
