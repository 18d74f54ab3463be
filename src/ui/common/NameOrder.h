// SPDX-License-Identifier: GPL-3.0-or-later
// Names sorted as people read them, through the locale's collation.
#pragma once

#include <algorithm>
#include <numeric>
#include <vector>

#include <QCollator>
#include <QCollatorSortKey>
#include <QString>

// The collator for names: the user's locale, or English where the locale
// has none of its own (the C locale would sort by code point, "B" before
// "a"). NumbersByValue puts "dir2" before "dir10".
QCollator NameCollator(Qt::CaseSensitivity Case, bool NumbersByValue);

// Sorts Items by the text that Text gives for each; items of equal text keep
// their order.
template <class TItem, class TText>
void SortByName(std::vector<TItem>& Items, const QCollator& Collator, TText&& Text) {
    if (Items.size() < 2) return;
    // One sort key per item, then a plain sort over the keys: far cheaper
    // than asking the collator for every comparison.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(Items.size());
    for (const TItem& item : Items)
        keys.push_back(Collator.sortKey(Text(item)));
    std::vector<std::size_t> order(Items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<TItem> sorted;
    sorted.reserve(Items.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(Items[i]));
    Items = std::move(sorted);
}
