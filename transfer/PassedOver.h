#pragma once
// What a copy passed over, counted by kind, for its one closing sentence.
#include <map>
#include <string>

class TPassedOver
{
public:
  // kind in the singular: "symbolic link", "fifo", "extended attribute".
  void Add(const std::string& kind, int count = 1);
  int Count() const { return Total; }
  // "3 entries passed over: 2 symbolic links, 1 fifo"; empty when nothing was.
  std::string Sentence() const;

private:
  std::map<std::string, int> Kinds;
  int Total = 0;
};
