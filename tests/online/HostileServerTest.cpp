// Replies no question-bank server should send: huge, endless, looping, run as
// script or beyond what the text can hold. The program keeps running, its
// memory stays within bounds, and the status line says what it says for a
// failed request or an empty reply.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "bank/Search.h"
#include "online/Banner.h"
#include "online/Online.h"
#include "online/QuestionCounts.h"
#include "online/Update.h"
#include "support/Banks.h"
#include "support/FixtureProgram.h"
#include "support/Gbk.h"
#include "support/LoopbackServers.h"
#include "support/MemoryUse.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kHugeReply = 200 * kMiB;

// What the server does to every answer.
enum class Hostility {
  HugeReply,     // 200 MB, streamed
  RedirectLoop,  // each answer a redirect to itself
  Cookie100KB,   // a Set-Cookie line of 100 KB before the answer
  Cookie99KB,    // one just below what the transport takes
};

struct HostileCase {
  const char* name;
  Hostility hostility;
  bool fails;  // the request counts as failed
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const Bytes kPicture{'p', 'i', 'c', 't', 'u', 'r', 'e'};

const std::string kQuestion = R"({"study":[{"id":26,"subject":"一道新题____。","ProblemOption":"",)"
                              R"("Answer":"答","type":"填空题"}]})";

// A question-bank server whose every answer is spoilt the same way: the count
// "30", one new question, a picture set of one picture (/p/x on itself) and
// that picture, "picture".
class HostileServer {
 public:
  explicit HostileServer(Hostility hostility) : hostility_(hostility) {
    server_.routes().Get(".*", [this](const httplib::Request& request,
                                      httplib::Response& response) { Answer(request, response); });
    server_.Start();
  }
  std::string Url(std::string_view path = "") const { return server_.Url(path); }

 private:
  void Answer(const httplib::Request& request, httplib::Response& response) {
    std::string body = "picture";
    if (request.path == "/DataBase/") body = "30";
    if (request.path == "/DataBase/id.php") body = G(kQuestion);
    if (request.path == "/DataBase/BigPicture.php")
      body = R"({"State":"OFF","Picture":")" + Url("/p/x") + R"(","Pictureurl":"http://x.test/x"})";
    switch (hostility_) {
      case Hostility::HugeReply:
        // Streamed a piece at a time: the server itself holds next to nothing.
        response.set_content_provider(kHugeReply, "application/octet-stream",
                                      [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                        static const std::string piece(64 * 1024, '1');
                                        return sink.write(piece.data(),
                                                          std::min(length, piece.size()));
                                      });
        return;
      case Hostility::RedirectLoop: response.set_redirect(request.target); return;
      case Hostility::Cookie100KB:
        response.set_header("Set-Cookie", "big=" + std::string(100 * 1024, 'c') + "; path=/");
        break;
      case Hostility::Cookie99KB:
        response.set_header("Set-Cookie", "big=" + std::string(99 * 1024, 'c') + "; path=/");
        break;
    }
    response.set_content(body, "text/plain");
  }

  Hostility hostility_;
  LoopbackHttpServer server_;
};

class HostileServerTest : public FixtureProgram, public ::testing::WithParamInterface<HostileCase> {
 protected:
  void SetUp() override {
    FixtureProgram::SetUp();
    program_.online.VersionText = "1.1";
    program_.online.OnlineFlag = 1;
    server_ = std::make_unique<HostileServer>(GetParam().hostility);
    program_.online.ServerBase = server_->Url();
  }
  void TearDown() override {
    // Memory stays within bounds: only what comes before the cut at 64 MiB
    // is held, with its buffer's growth. The whole 200 MB reply would take
    // more than this bound with that growth alone.
    EXPECT_LT(growth_.Bytes(), 256 * kMiB + kSanitizerAllowance);
  }
  void RunBanner() {
    StartBannerWorker(program_.online);
    JoinWorkers(program_.online);
  }

  std::unique_ptr<HostileServer> server_;
  PeakGrowth growth_;
};

TEST_P(HostileServerTest, Count) {
  CountWorker(program_.online.access, RecordsOf(program_.bank.数据库连接1));
  const bool fails = GetParam().fails;
  EXPECT_EQ(ui_.StatusTexts(),
            std::vector<std::string>{fails ? "本地:25条/网络:条" : "本地:25条/网络:30条"});
  EXPECT_EQ(ui_[Control::图形按钮3].visible, !fails);
}

TEST_P(HostileServerTest, Update) {
  program_.online.LocalQuestionCount = 25;
  program_.online.ServerCountText = "30";
  const auto before = BankRows(program_.bank.DatabasePath);
  UpdateFromServer(program_.online.access, program_.bank.数据库连接1);
  if (GetParam().fails) {
    EXPECT_EQ(ui_.StatusTexts(),
              (std::vector<std::string>{"更新完成0条试题", "本地:25条/网络:30条"}));
    EXPECT_EQ(BankRows(program_.bank.DatabasePath), before);
  } else {
    EXPECT_EQ(ui_.StatusTexts(),
              (std::vector<std::string>{"正在更新第26条成功！", "更新完成1条试题",
                                        "本地:26条/网络:30条"}));
    EXPECT_EQ(BankRows(program_.bank.DatabasePath).back(), "26|一道新题____。||答|填空题");
  }
  EXPECT_FALSE(ui_[Control::图形按钮3].visible);
}

TEST_P(HostileServerTest, BannerPictureSet) {
  RunBanner();
  if (GetParam().fails) {
    EXPECT_TRUE(program_.online.PictureList.empty());
    EXPECT_TRUE(ui_.Log().empty()) << "the start-up picture stays";
  } else {
    EXPECT_EQ(program_.online.PictureList, std::vector<Bytes>{kPicture});
    EXPECT_EQ(program_.online.CurrentPicture, 1);
  }
}

TEST_P(HostileServerTest, BannerPicture) {
  // The set comes from a sound server; its one picture from the hostile one.
  LoopbackHttpServer sets;
  const std::string pictureAddress = server_->Url("/p/x");
  sets.routes().Get("/DataBase/BigPicture.php",
                    [&](const httplib::Request&, httplib::Response& response) {
                      response.set_content(R"({"State":"OFF","Picture":")" + pictureAddress +
                                               R"(","Pictureurl":"http://x.test/x"})",
                                           "application/json");
                    });
  sets.Start();
  program_.online.ServerBase = sets.Url("");
  RunBanner();
  const Bytes expected = GetParam().fails ? Bytes() : kPicture;
  EXPECT_EQ(program_.online.PictureList, std::vector<Bytes>{expected});
  // A failed download keeps its place: the banner shows no picture then.
  EXPECT_EQ(ui_.Log(), (std::vector<std::string>{
                           "超级按钮1.visible",
                           "超级按钮1.picture=" + std::to_string(expected.size()) + " bytes",
                           "时钟1.period=4000"}));
}

INSTANTIATE_TEST_SUITE_P(Replies, HostileServerTest,
                         ::testing::Values(HostileCase{"HugeReply", Hostility::HugeReply, true},
                                           HostileCase{"RedirectLoop", Hostility::RedirectLoop,
                                                       true},
                                           HostileCase{"Cookie100KB", Hostility::Cookie100KB, true},
                                           HostileCase{"Cookie99KB", Hostility::Cookie99KB, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ a heavy picture set

// A picture set whose pictures are too big for the banner all together.
struct HeavySetCase {
  const char* name;
  std::vector<std::size_t> sizes;  // of the pictures, in the set's order
  std::size_t kept;                // the first this many are kept
  std::size_t fetched;             // the first this many are asked for
};

void PrintTo(const HeavySetCase& c, std::ostream* os) { *os << c.name; }

const HeavySetCase kHeavySets[] = {
    // Three fit; the fourth may take only the 4 MiB left, is cut off there,
    // and has used them up: the other six are not fetched.
    {"TenOf20MiB", std::vector<std::size_t>(10, 20 * kMiB), 3, 4},
    // The fourth fits what is left exactly; then nothing is left.
    {"LastFitsExactly", {20 * kMiB, 20 * kMiB, 20 * kMiB, 4 * kMiB, 1024}, 4, 4},
};

class HeavyPictureSet : public FixtureProgram, public ::testing::WithParamInterface<HeavySetCase> {
 protected:
  void SetUp() override {
    FixtureProgram::SetUp();
    program_.online.VersionText = "1.1";
    // Picture n is sizes[n-1] bytes of the letter 'a' + n - 1, streamed: the
    // server itself holds next to nothing.
    server_.routes().Get(
        "/p/(\\d+)", [this](const httplib::Request& request, httplib::Response& response) {
          const std::size_t n = std::stoul(request.matches[1].str());
          {
            std::lock_guard lock(mutex_);
            fetched_.push_back(n);
          }
          const char letter = static_cast<char>('a' + n - 1);
          response.set_content_provider(
              GetParam().sizes.at(n - 1), "image/jpeg",
              [letter](std::size_t, std::size_t length, httplib::DataSink& sink) {
                const std::string piece(std::min<std::size_t>(length, 64 * 1024), letter);
                return sink.write(piece.data(), piece.size());
              });
        });
    server_.routes().Get(
        "/DataBase/BigPicture.php", [this](const httplib::Request&, httplib::Response& response) {
          std::string pictures, links;
          for (std::size_t n = 1; n <= GetParam().sizes.size(); ++n) {
            pictures += server_.Url("/p/" + std::to_string(n)) + "/pelox/";
            links += "http://x.test/" + std::to_string(n) + "/pelox/";
          }
          response.set_content(
              R"({"State":"OFF","Picture":")" + pictures + R"(","Pictureurl":")" + links + R"("})",
              "application/json");
        });
    server_.Start();
    program_.online.ServerBase = server_.Url("");
  }

  LoopbackHttpServer server_;
  std::mutex mutex_;
  std::vector<std::size_t> fetched_;
};

TEST_P(HeavyPictureSet, TheBannerKeepsAtMostItsTotal) {
  const HeavySetCase& set = GetParam();
  const PeakGrowth growth;
  StartBannerWorker(program_.online);
  JoinWorkers(program_.online);

  // Every picture keeps its place and its link; those beyond the total are empty.
  ASSERT_EQ(program_.online.PictureList.size(), set.sizes.size());
  EXPECT_EQ(program_.online.LinkList.size(), set.sizes.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < set.sizes.size(); ++i) {
    const Bytes& picture = program_.online.PictureList[i];
    total += picture.size();
    if (i < set.kept) {
      EXPECT_EQ(picture.size(), set.sizes[i]) << "picture " << i + 1;
      EXPECT_TRUE(
          std::all_of(picture.begin(), picture.end(), [&](uint8_t b) { return b == 'a' + i; }))
          << "picture " << i + 1;
    } else {
      EXPECT_TRUE(picture.empty()) << "picture " << i + 1;
    }
  }
  EXPECT_LE(total, kMaxBannerBytes);
  std::vector<std::size_t> expected(set.fetched);
  for (std::size_t n = 1; n <= set.fetched; ++n) expected[n - 1] = n;
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(fetched_, expected);
  }
  // The slideshow runs as ever.
  EXPECT_EQ(ui_.Log(),
            (std::vector<std::string>{
                "超级按钮1.visible", "超级按钮1.picture=" + std::to_string(set.sizes[0]) + " bytes",
                "时钟1.period=4000"}));
  // The pictures kept and one download in hand, with its buffer's growth and
  // the copy handed back, stay well within this; keeping all ten pictures of
  // the first set would take 200 MiB for the pictures alone.
  EXPECT_LT(growth.Bytes(), 160 * kMiB + kSanitizerAllowance);
}

INSTANTIATE_TEST_SUITE_P(Sets, HeavyPictureSet, ::testing::ValuesIn(kHeavySets),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ trickling

// A server that answers a byte a second holds only the workers: the count and
// the banner wait off the window's thread, a search goes through meanwhile,
// and the program ends without waiting for them.
TEST(TricklingServer, HoldsOnlyTheWorkers) {
  auto server = std::make_unique<RawHttpServer>(
      [](const RawRequest&) { return RawReply("HTTP/1.1 200 OK", {}, std::string(10000, '1')); },
      RawHttpServer::Trickle{0});
  TempDir dir;
  ASSERT_TRUE(MakeBank(dir / "study.mdb"));
  MemoryControls ui;
  std::weak_ptr<OnlineAccess> access;
  {
    Program program(ui);
    access = program.online.access;
    program.online.VersionText = "1.1";
    program.online.OnlineFlag = 1;
    program.online.ServerBase = server->Url("");
    program.bank.DatabasePath = dir / "study.mdb";
    program.bank.ResultPagePath = dir / "index.html";
    ASSERT_TRUE(Connect(program.bank.数据库连接1, program.bank.DatabasePath));
    BindRecordSet(program.bank.记录集1, program.bank.数据库连接1);
    StartBannerWorker(program.online);
    StartCountWorker(program.online, program.bank.数据库连接1);
    for (int i = 0; i < 2000 && server->Requests().size() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server->Requests().size(), 2u) << "both workers are waiting for the server";

    ui.Type(Control::编辑框1, "首都");
    StartSearch(program.ui, program.bank);
    EXPECT_EQ(ui.StatusTexts(), std::vector<std::string>{"共查到1条试题"});
  }  // the program ends while both wait

  // The server goes, their requests end, and they return touching nothing.
  server.reset();
  for (int i = 0; i < 2000 && !access.expired(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(access.expired()) << "the workers did not end";
  EXPECT_EQ(ui.StatusTexts(), std::vector<std::string>{"共查到1条试题"});
}

// ------------------------------------------------------------ script replies

// Replies that are scripts, or data claiming more than they hold.
struct ScriptCase {
  const char* name;
  std::string reply;
  bool rowsUpToItsLength = false;  // as many (failed) rows as the reply has bytes
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

std::string Zeros(int count) {
  std::string list = "0";
  for (int i = 1; i < count; ++i) list += ",0";
  return list;
}

const ScriptCase kScripts[] = {
    {"LoopStatement", "while(true){}"},
    {"EndlessLoop", "(function(){while(true){}})()"},
    {"HugeAllocation", "(function(){var a=[];for(;;)a.push(new Array(1000000).fill(1))})()"},
    {"ClaimedLength", R"({"study":{"length":2000000000}})"},
    {"ScriptMadeLongArray", "{study:new Array(5000000).fill(0)}"},
    {"ScriptMadeArray", "{study:new Array(90000).fill({})}", true},
    {"LongArray", "{\"study\":[" + Zeros(600000) + "]}"},
    {"EndlessGetter",
     R"({"study":new Proxy([],{get:function(t,k){if(k==='length')return 50;for(;;){}}})})"},
    // Written to end the script engine's process, which is the script
    // helper's, not the program's.
    {"CrashesTheEngine",
     "(function(){var a=[];for(var i=0;i<200000;i++)a=[a];return {study:a.join()}})()"},
    // Built-ins that never return to the script, where its watchdog looks:
    // the helper is ended by time, or by what it takes.
    {"NeverReturns", "(function(){var a=[];a.length=4e9;return {study:a.includes(1)}})()"},
    {"GrowsInABuiltIn", "{study:'a'.repeat(3e7).split('')}"},
};

class ScriptReplyTest : public FixtureProgram, public ::testing::WithParamInterface<ScriptCase> {
 protected:
  void SetUp() override {
    FixtureProgram::SetUp();
    program_.online.VersionText = "1.1";
    server_.routes().Get(".*", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(GetParam().reply, "application/json");
    });
    server_.Start();
    program_.online.ServerBase = server_.Url("");
  }
  void TearDown() override {
    // The script watchdog stops a run that grows the process by 512 MiB.
    EXPECT_LT(growth_.Bytes(), 1024 * kMiB + kSanitizerAllowance);
  }
  LoopbackHttpServer server_;
  PeakGrowth growth_;
};

TEST_P(ScriptReplyTest, UpdateStoresNothing) {
  program_.online.LocalQuestionCount = 25;
  program_.online.ServerCountText = "30";
  ui_[Control::图形按钮3].visible = true;
  const auto before = BankRows(program_.bank.DatabasePath);
  UpdateFromServer(program_.online.access, program_.bank.数据库连接1);
  // A reply holds no more elements than it has bytes; rows with nothing in
  // them fail.
  const std::size_t rows = GetParam().rowsUpToItsLength ? GetParam().reply.size() : 0;
  std::vector<std::string> texts(rows, "正在更新第条失败！");
  texts.push_back("更新完成" + std::to_string(rows) + "条试题");
  texts.push_back("本地:" + std::to_string(25 + rows) + "条/网络:30条");
  EXPECT_EQ(ui_.StatusTexts(), texts);
  EXPECT_FALSE(ui_[Control::图形按钮3].visible);
  EXPECT_EQ(BankRows(program_.bank.DatabasePath), before);
}

TEST_P(ScriptReplyTest, BannerKeepsItsPicture) {
  StartBannerWorker(program_.online);
  JoinWorkers(program_.online);
  EXPECT_TRUE(program_.online.PictureList.empty());
  EXPECT_TRUE(ui_.Log().empty());
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptReplyTest, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ a large reply

// `text` as the inside of a JSON string: quotes, backslashes and control
// characters escaped, everything beyond ASCII written as \u escapes.
std::string JsonEscaped(const std::u16string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char16_t c : text) {
    if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    }
  }
  return out;
}

std::string Utf8(const std::u16string& text) {
  return QString::fromStdU16String(text).toStdString();
}

using LargeReply = FixtureProgram;

// 10,000 questions whose texts carry quotes, backslashes, control characters,
// stray bytes (a server that sends whatever it holds) and characters GBK has
// no place for: every one is stored and reported, in order. Each text is
// stored as the program's GBK holds it: exactly, but for a "?" in place of
// each character GBK cannot hold and what the stray bytes read as in GBK.
TEST_F(LargeReply, TenThousandAwkwardQuestionsAreAllStoredAndReported) {
  ASSERT_EQ(U(QStringToGbk(QString::fromStdU16String(u"\U0001F600\u0915\uAC00"))), "???")
      << "characters GBK has no place for become one \"?\" each";
  const std::u16string quoted = u"他说：\"好\" 'single' back\\slash \\\\ ";
  const std::u16string controls = u"\x01\x02\x07\t\x0b\x1b\x7f";
  const std::u16string foreign = u"\U0001F600\u0915\uAC00";
  std::mt19937 random(10);
  std::uniform_int_distribution<int> byte(1, 255);

  std::string body = "{\"study\":[";
  std::vector<std::string> expected;
  for (int id = 26; id < 26 + 10000; ++id) {
    // Bytes as they come, but none that would end the string or the line.
    std::string stray;
    while (stray.size() < 12) {
      const char c = static_cast<char>(byte(random));
      if (c != '"' && c != '\\' && c != '\n' && c != '\r') stray += c;
    }
    stray += ' ';
    const std::u16string subject = u"第" + QString::number(id).toStdU16String() + u"题" + quoted;
    if (id > 26) body += ",";
    body += "{\"id\":" + std::to_string(id) + ",\"subject\":\"" + JsonEscaped(subject + controls) +
            stray + JsonEscaped(foreign) + "\",\"ProblemOption\":\"" +
            JsonEscaped(u"A、\"甲\"/pelox/B、乙\\丙/pelox/") + "\",\"Answer\":\"A\",\"type\":\"" +
            JsonEscaped(u"单选题") + "\"}";
    expected.push_back(std::to_string(id) + "|" + Utf8(subject + controls) +
                       U(QStringToGbk(GbkToQString(stray))) +
                       "???|A、\"甲\"/pelox/B、乙\\丙/pelox/|A|单选题");
  }
  body += "]}";

  LoopbackHttpServer server;
  server.routes().Get("/DataBase/id.php",
                      [&](const httplib::Request&, httplib::Response& response) {
                        response.set_content(body, "application/json");
                      });
  server.Start();
  program_.online.ServerBase = server.Url("");
  program_.online.LocalQuestionCount = 25;
  program_.online.ServerCountText = "10025";
  const PeakGrowth growth;

  UpdateFromServer(program_.online.access, program_.bank.数据库连接1);

  std::vector<std::string> reports;
  for (int id = 26; id < 26 + 10000; ++id)
    reports.push_back("正在更新第" + std::to_string(id) + "条成功！");
  reports.push_back("更新完成10000条试题");
  reports.push_back("本地:10025条/网络:10025条");
  EXPECT_EQ(ui_.StatusTexts(), reports);
  const auto rows = BankRows(program_.bank.DatabasePath);
  ASSERT_EQ(rows.size(), 10025u);
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 25, rows.end()), expected);
  EXPECT_LT(growth.Bytes(), 256 * kMiB + kSanitizerAllowance);
}

}  // namespace
