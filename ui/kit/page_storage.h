#pragma once
// What a page keeps between its openings while the program runs (its scroll
// position, say), by key. Nothing of it reaches the disk: a new start opens
// every page afresh.

#include <QString>
#include <optional>

namespace kit::page_storage {

std::optional<int> read(const QString& key);
void write(const QString& key, int value);
// Forgets everything kept (a test starts from nothing).
void clear();

}  // namespace kit::page_storage
