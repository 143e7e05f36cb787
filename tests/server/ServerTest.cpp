// zhilan-server as a client meets it: a real process on loopback over a real
// SQLite bank, asked with raw request lines so every byte of the address is
// the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <thread>

#include "support/Banks.h"
#include "support/Gbk.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace {

struct Reply {
  int status = 0;
  std::string headers;  // lower-cased
  std::string body;
};

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One GET with the target exactly as given, raw bytes included.
Reply Fetch(int port, const std::string& target) {
  Reply reply;
  const int fd = ConnectTo(port);
  if (fd < 0) return reply;
  const std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
    close(fd);
    return reply;
  }
  std::string all;
  char buffer[65536];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, size_t(n));
  close(fd);
  const auto end = all.find("\r\n\r\n");
  if (all.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return reply;
  reply.status = std::stoi(all.substr(9, 3));
  reply.headers = all.substr(0, end);
  std::transform(reply.headers.begin(), reply.headers.end(), reply.headers.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  reply.body = all.substr(end + 4);
  return reply;
}

QJsonObject Json(const Reply& reply) {
  const std::string utf8 = U(reply.body);
  return QJsonDocument::fromJson(QByteArray(utf8.data(), qsizetype(utf8.size()))).object();
}

std::vector<int> Ids(const QJsonObject& json) {
  std::vector<int> ids;
  for (const auto& element : json["study"].toArray())
    ids.push_back(element.toObject()["id"].toInt());
  return ids;
}

std::vector<int> Range(int first, int last) {
  std::vector<int> ids;
  for (int id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

const std::string kSetUtf8 = "知岚启动图";

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeBank(dir_ / "bank.mdb"));
    // The bank lies beside the picture folder, where a climbing name would find it.
    std::filesystem::create_directories(pictures_ / kSetUtf8);
    std::filesystem::create_directories(pictures_ / "brmo");
    std::filesystem::create_directories(pictures_ / "links-only");
    WriteFile(pictures_ / kSetUtf8 / "b.png", "second picture");
    WriteFile(pictures_ / kSetUtf8 / "a.jpg", "first picture");
    WriteFile(pictures_ / kSetUtf8 / "c.JPEG", "third picture");
    WriteFile(pictures_ / kSetUtf8 / "notes.txt", "not a picture");
    WriteFile(pictures_ / kSetUtf8 / ".hidden.jpg", "not listed");
    WriteFile(pictures_ / kSetUtf8 / "links.txt",
              "http://127.0.0.1:9/one\r\nhttp://127.0.0.1:9/two\nhttp://127.0.0.1:9/three\n\n");
    WriteFile(pictures_ / "brmo" / "only.png", "the one picture");
    WriteFile(pictures_ / "links-only" / "links.txt", "http://127.0.0.1:9/x\n");
  }
  void Start() {
    server_ = std::make_unique<ServerProcess>(dir_ / "bank.mdb", pictures_);
    ASSERT_NE(server_->port(), 0);
  }
  Reply Get(const std::string& target) { return Fetch(server_->port(), target); }
  std::string PicturesBase(const std::string& encodedSet) {
    return server_->base() + "/pictures/" + encodedSet + "/";
  }

  TempDir dir_;
  std::filesystem::path pictures_ = dir_ / "pictures";
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(ServerTest, CountsTheQuestionsOfItsBank) {
  ASSERT_TRUE(AddNumberedRows(dir_ / "bank.mdb", 26, 4500));
  Start();
  const Reply reply = Get("/DataBase/");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "4500");
}

TEST_F(ServerTest, AnswersTheQuestionsFromAnIdOnAsGbkJson) {
  Start();
  const Reply reply = Get("/DataBase/id.php?id=24");
  ASSERT_EQ(reply.status, 200);
  EXPECT_NE(reply.headers.find("content-type: application/json; charset=gbk"), std::string::npos);
  // The bytes on the wire are GBK, not UTF-8.
  EXPECT_NE(reply.body.find(G("空选项之间的题。")), std::string::npos);
  EXPECT_EQ(reply.body.find("空选项之间的题。"), std::string::npos);
  const QJsonArray study = Json(reply)["study"].toArray();
  ASSERT_EQ(study.size(), 2);
  EXPECT_EQ(study[0].toObject(), (QJsonObject{{"id", 24},
                                              {"subject", "空选项之间的题。"},
                                              {"ProblemOption", "A、一/pelox//pelox/C、三/pelox/"},
                                              {"Answer", "C"},
                                              {"type", "单选题"}}));
  EXPECT_EQ(study[1].toObject()["id"].toInt(), 25);

  struct Case {
    std::string query;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {"?id=1", Range(1, 25)},
      {"?id=-7", Range(1, 25)},
      {"?id=%32%34", {24, 25}},
      {"?x=1&id=25", {25}},
      {"?id=26", {}},
      {"", {}},
      {"?id=", {}},
      {"?id=x", {}},
      {"?id=5x", {}},
      {"?id=+5", {}},
      {"?ID=5", {}},
      {"?id=99999999999999999999", {}},
  };
  for (const Case& c : cases) {
    const Reply each = Get("/DataBase/id.php" + c.query);
    EXPECT_EQ(each.status, 200) << c.query;
    EXPECT_EQ(Ids(Json(each)), c.ids) << c.query;
  }
  EXPECT_EQ(Get("/DataBase/id.php?id=x").body, R"({"study":[]})");
}

TEST_F(ServerTest, SendsAtMostFiveThousandQuestionsAReply) {
  ASSERT_TRUE(AddNumberedRows(dir_ / "bank.mdb", 26, 5100));
  Start();
  EXPECT_EQ(Ids(Json(Get("/DataBase/id.php?id=1"))), Range(1, 5000));
  EXPECT_EQ(Ids(Json(Get("/DataBase/id.php?id=5001"))), Range(5001, 5100));
}

TEST_F(ServerTest, FindsAPictureSetByEitherEncodingOfItsName) {
  Start();
  const std::string utf8Escaped = "%E7%9F%A5%E5%B2%9A%E5%90%AF%E5%8A%A8%E5%9B%BE";
  const std::string gbkEscaped = "%D6%AA%E1%B0%C6%F4%B6%AF%CD%BC";
  ASSERT_EQ(G(kSetUtf8), "\xD6\xAA\xE1\xB0\xC6\xF4\xB6\xAF\xCD\xBC");
  const std::string base = PicturesBase(utf8Escaped);
  const QJsonObject expected{
      {"State", "OFF"},
      {"Picture",
       QString::fromStdString(base + "a.jpg/pelox/" + base + "b.png/pelox/" + base + "c.JPEG")},
      {"Pictureurl",
       "http://127.0.0.1:9/one/pelox/http://127.0.0.1:9/two/pelox/"
       "http://127.0.0.1:9/three"},
  };
  for (const std::string& name : {utf8Escaped, gbkEscaped, G(kSetUtf8), kSetUtf8}) {
    const Reply reply = Get("/DataBase/BigPicture.php?Name=" + name);
    EXPECT_EQ(reply.status, 200) << name;
    EXPECT_NE(reply.headers.find("charset=gbk"), std::string::npos);
    EXPECT_EQ(Json(reply), expected) << name;
  }

  // Every address leads back to this server, to the picture's bytes.
  const std::pair<const char*, const char*> pictures[] = {
      {"a.jpg", "first picture"}, {"b.png", "second picture"}, {"c.JPEG", "third picture"}};
  for (const auto& [file, bytes] : pictures) {
    const Reply reply = Get("/pictures/" + utf8Escaped + "/" + file);
    EXPECT_EQ(reply.status, 200) << file;
    EXPECT_EQ(reply.body, bytes) << file;
  }
  EXPECT_NE(Get("/pictures/" + utf8Escaped + "/b.png").headers.find("content-type: image/png"),
            std::string::npos);

  // One picture: one address and no separator.
  EXPECT_EQ(Json(Get("/DataBase/BigPicture.php?Name=brmo")),
            (QJsonObject{{"State", "OFF"},
                         {"Picture", QString::fromStdString(PicturesBase("brmo") + "only.png")},
                         {"Pictureurl", ""}}));
}

TEST_F(ServerTest, AnswersOnForASetWithoutPictures) {
  Start();
  const QJsonObject on{{"State", "ON"}, {"Picture", ""}, {"Pictureurl", ""}};
  for (const std::string& query :
       std::vector<std::string>{"", "?Name=", "?Name=unknown", "?Name=links-only", "?Name=..",
                                "?Name=.", "?Name=%E7%9F%A5%E5%B2%9A%E5%90%AF%E5%8A%A8%E5%9B%BE%00",
                                "?Name=brmo%2F..%2Fbrmo", "?name=brmo"}) {
    const Reply reply = Get("/DataBase/BigPicture.php" + query);
    EXPECT_EQ(reply.status, 200) << query;
    EXPECT_EQ(Json(reply), on) << query;
  }
}

TEST_F(ServerTest, WithoutAPictureFolderEverySetIsOn) {
  server_ = std::make_unique<ServerProcess>(dir_ / "bank.mdb");
  ASSERT_NE(server_->port(), 0);
  EXPECT_EQ(Json(Get("/DataBase/BigPicture.php?Name=brmo"))["State"].toString(), "ON");
}

TEST_F(ServerTest, ServesNothingButThePicturesOfASetAndItsThreeAnswers) {
  Start();
  const std::string set = "%E7%9F%A5%E5%B2%9A%E5%90%AF%E5%8A%A8%E5%9B%BE";
  for (const std::string& target : std::vector<std::string>{
           "/pictures/" + set + "/links.txt",
           "/pictures/" + set + "/notes.txt",
           "/pictures/" + set + "/.hidden.jpg",
           "/pictures/" + set + "/..%2F..%2Fbank.mdb",
           "/pictures/" + set + "/../../bank.mdb",
           "/pictures/..%2F" + set + "/a.jpg",
           "/pictures/%2E%2E/bank.mdb",
           "/pictures/" + set + "/a.jpg/x",
           "/pictures/" + set + "/",
           "/pictures/a.jpg",
           "/",
           "/DataBase",
           "/DataBase/other.php",
           "/database/",
       }) {
    const Reply reply = Get(target);
    EXPECT_EQ(reply.status, 404) << target;
    EXPECT_EQ(reply.body.find("SQLite"), std::string::npos) << target;
  }
}

TEST_F(ServerTest, ServesSeveralClientsAtOnceAndLogsEveryRequest) {
  Start();
  // A client that connects and says nothing must not hold up the others.
  const int idle = ConnectTo(server_->port());
  ASSERT_GE(idle, 0);
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 6; ++c) {
    clients.emplace_back([&] {
      for (int i = 0; i < 10; ++i)
        if (Get("/DataBase/").body == "25") ++answered;
    });
  }
  for (auto& client : clients) client.join();
  close(idle);
  EXPECT_EQ(answered, 60);
  Get("/nothing");

  const auto lines = server_->LogLines();
  const auto count = [&](const std::string& part) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(part) != line.npos; });
  };
  EXPECT_EQ(count("\"GET /DataBase/\" 200"), 60);
  EXPECT_EQ(count("\"GET /nothing\" 404"), 1);
}

TEST(ServerStart, RefusesWhatIsNotABankAndBadOptions) {
  TempDir dir;
  WriteFile(dir / "text.mdb", "not a database");
  ASSERT_TRUE(MakeBank(dir / "good.mdb"));
  WriteFile(dir / "other.mdb", "");  // SQLite takes it for an empty database: no question table
  struct Case {
    std::filesystem::path bank;
    std::vector<std::string> arguments;
    int exitCode;
  };
  const Case cases[] = {
      {dir / "missing.mdb", {}, 1},
      {dir / "text.mdb", {}, 1},
      {dir / "other.mdb", {}, 1},
      {dir / "good.mdb", {"--port", "70000"}, 2},
      {dir / "good.mdb", {"--port", "80x"}, 2},
      {dir / "good.mdb", {"--colour", "red"}, 2},
      {dir / "good.mdb", {"--host"}, 2},
  };
  for (const Case& c : cases) {
    ServerProcess server(c.bank, {}, c.arguments);
    EXPECT_EQ(server.port(), 0) << c.bank;
    ASSERT_TRUE(server.process().state() == QProcess::NotRunning ||
                server.process().waitForFinished(20000));
    EXPECT_EQ(server.process().exitCode(), c.exitCode) << c.bank;
  }
}

}  // namespace
