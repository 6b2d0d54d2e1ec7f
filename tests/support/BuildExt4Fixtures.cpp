// Builds every volume of the ext4 fixture table before the tests that share
// them run (a ctest fixture), several at a time.
#include "support/Ext4Fixture.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

int main()
{
  const auto& variants = Ext4Variants();
  std::atomic<size_t> next{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> builders;
  const unsigned count = std::max(1u, std::min(6u, std::thread::hardware_concurrency() / 2));
  for (unsigned i = 0; i < count; ++i)
    builders.emplace_back([&] {
      for (size_t n; (n = next++) < variants.size();) {
        try {
          Ext4Fixture(variants[n]);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s: %s\n", variants[n].Name.c_str(), e.what());
          ++failures;
        }
      }
    });
  for (auto& b : builders)
    b.join();
  return failures == 0 ? 0 : 1;
}
