#pragma once
// A read's answer as an optional: queries that can tell "could not run"
// answer an optional already; a plain value always counts as an answer.
// Callers write answerOf(store.query(...)) once and show an error on none.

#include <optional>
#include <utility>

template <typename T>
std::optional<T> answerOf(std::optional<T> value) {
  return value;
}

template <typename T>
std::optional<T> answerOf(T value) {
  return std::optional<T>(std::move(value));
}
