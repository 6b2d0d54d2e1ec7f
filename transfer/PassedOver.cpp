/*
 * Keeps a running count for each kind beside a grand total and joins them into one English
 * sentence, with the kinds in the map's sorted order.
 */
#include "transfer/PassedOver.h"

void TPassedOver::Add(const std::string& kind, int count)
{
  Kinds[kind] += count;
  Total += count;
}

std::string TPassedOver::Sentence() const
{
  if (Total == 0)
    return {};
  std::string text = std::to_string(Total) + (Total == 1 ? " entry" : " entries") + " passed over: ";
  bool first = true;
  for (const auto& [kind, count] : Kinds) {
    text += (first ? "" : ", ") + std::to_string(count) + " " + kind + (count == 1 ? "" : "s");
    first = false;
  }
  return text;
}
