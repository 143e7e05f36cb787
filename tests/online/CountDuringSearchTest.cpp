// Searches while the question count walks a bank of a million questions: each
// search shows its right page and count, and the count comes out right. The
// suite is small on purpose: `make test-tsan` runs it under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bank/Search.h"
#include "online/QuestionCounts.h"
#include "support/Banks.h"
#include "support/FixtureProgram.h"
#include "support/ResultPages.h"

namespace {

constexpr int kBankRows = 1000000;

using CountDuringSearch = FixtureProgram;

TEST_F(CountDuringSearch, EachSearchAndTheCountComeOutRight) {
  // The fixture's 25 questions and numbered ones up to a million, in one go.
  ASSERT_TRUE(AddNumberedRows(program_.bank.DatabasePath, 26, kBankRows));

  struct Search {
    const char* keyword;
    std::string status;
    Text page;
  };
  // "question 99999" is also the start of "question 999990" to "...999999".
  std::string numbered = Block("A", Hl(Hl("question 99999")), LiText("A") + Li("B"));
  for (int last = 0; last <= 9; ++last) {
    numbered += Block("A", Hl(Hl("question 99999")) + std::to_string(last), LiText("A") + Li("B"));
  }
  const Search searches[] = {
      {"首都", "共查到1条试题",
       Page(Block("B", "我国的" + Hl(Hl("首都")) + "是____。",
                  Li("A、上海") + LiText("B、北京") + Li("C、广州") + Li("D、深圳")))},
      {"question 99999", "共查到11条试题", Page(numbered)},
  };

  std::atomic<bool> counted{false};
  std::thread worker([&] {
    CountWorker(program_.online.access, RecordsOf(program_.bank.数据库连接1));
    counted = true;
  });
  bool startedDuringTheCount = false;
  int done = 0;
  do {
    const Search& search = searches[done % 2];
    startedDuringTheCount = startedDuringTheCount || !counted;
    ui_.Type(Control::编辑框1, search.keyword);
    StartSearch(program_.ui, program_.bank);
    // The page the search wrote, and its count, are the last in the status
    // line but for the count text the worker may have put in since.
    EXPECT_EQ(ReadFile(program_.bank.ResultPagePath), search.page) << search.keyword;
    const auto texts = ui_.StatusTexts();
    const std::string last =
        texts.back().rfind("本地:", 0) == 0 ? texts[texts.size() - 2] : texts.back();
    EXPECT_EQ(last, search.status) << search.keyword;
    ++done;
    // Each search holds the bank for a whole scan, and the count steps on
    // between them: a few searches are enough, and the count then ends alone.
  } while (done < 2 || (!counted && done < 6));
  worker.join();

  EXPECT_TRUE(startedDuringTheCount);
  EXPECT_EQ(program_.online.LocalQuestionCount, kBankRows);
  const auto texts = ui_.StatusTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "本地:1000000条/无网络状态"), 1);
  EXPECT_EQ(texts.size(), std::size_t(done) + 1);
}

}  // namespace
