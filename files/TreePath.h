#pragma once
// The directories from the top of a tree walk down to the one it is in. A
// corrupt volume may list a directory inside itself: a walk that meets one of
// them again below it stops there instead of going round for ever.
#include "volume/Numbers.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class TTreePath
{
public:
  // Directory n is on the path: reaching it again is a loop.
  bool Contains(TINodeNo n) const { return std::find(Path.begin(), Path.end(), n) != Path.end(); }

  // n stays on the path while the step lives: the walk below n.
  class TStep
  {
  public:
    ~TStep() { Owner.Path.pop_back(); }
    TStep(const TStep&) = delete;
    TStep& operator=(const TStep&) = delete;

  private:
    friend class TTreePath;
    TStep(TTreePath& owner, TINodeNo n) : Owner(owner) { Owner.Path.push_back(n); }
    TTreePath& Owner;
  };
  [[nodiscard]] TStep Enter(TINodeNo n) { return TStep(*this, n); }

private:
  std::vector<TINodeNo> Path;
};
