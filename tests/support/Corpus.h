#pragma once
// The hostile images of the e2fsprogs regression corpus (../shared/corpus),
// for tests that run over every one of them and skip when it is absent.
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// ZARNFELD_CORPUS_DIR in the environment points a worktree elsewhere.
std::filesystem::path CorpusDir();

// The compressed image names, sorted; {"absent"} when there is no corpus.
std::vector<std::string> CorpusImages();

// Unpacks one image to a host file; false (with the reason) when it fails.
bool UnpackCorpusImage(const std::string& name, const std::string& destination, std::string* report);

// A test name made of the image's name.
std::string CorpusTestName(const std::string& name);

// A test over one image: skipped when there is no corpus (failed in CI, where
// CI=true), the image unpacked into Image before the body runs.
class TCorpusImageTest : public testing::TestWithParam<std::string>
{
protected:
  void SetUp() override;
  TTempDir Dir;
  std::string Image = Dir / "image";
};
