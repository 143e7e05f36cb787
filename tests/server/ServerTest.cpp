// zhilan-server as a client meets it: a real process on loopback over a real
// SQLite bank, asked with raw request lines so every byte of the address is
// the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "server/BankRoutes.h"
#include "support/Banks.h"
#include "support/Gbk.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace {

struct Reply {
  int status = 0;
  std::string headers;  // lower-cased
  std::string body;
  std::string raw;  // the headers as sent
};

// The value of a header of the reply, as sent; empty when there is none.
std::string Header(const Reply& reply, const std::string& name) {
  const std::string wanted = "\r\n" + name + ": ";
  const std::size_t at = reply.headers.find(wanted);
  if (at == std::string::npos) return {};
  const std::size_t from = at + wanted.size();
  return reply.raw.substr(from, reply.raw.find("\r\n", from) - from);
}

// Splits a reply's bytes into its parts; nothing when they are no reply.
bool ReadReply(const std::string& all, std::size_t headEnd, Reply& reply) {
  if (all.rfind("HTTP/1.1 ", 0) != 0) return false;
  reply.status = std::stoi(all.substr(9, 3));
  reply.raw = all.substr(0, headEnd);
  reply.headers = reply.raw;
  std::transform(reply.headers.begin(), reply.headers.end(), reply.headers.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return true;
}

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

// One GET with the target exactly as given, raw bytes included, and
// `headers` ("Name: value\r\n" each) added.
Reply Fetch(int port, const std::string& target, const std::string& headers = "") {
  Reply reply;
  const int fd = ConnectTo(port);
  if (fd < 0) return reply;
  const std::string request = "GET " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n" + headers + "\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
    close(fd);
    return reply;
  }
  std::string all;
  char buffer[65536];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, size_t(n));
  close(fd);
  const auto end = all.find("\r\n\r\n");
  if (end == std::string::npos || !ReadReply(all, end, reply)) return {};
  reply.body = all.substr(end + 4);
  return reply;
}

// A client that keeps its connection between requests, as a browser or a
// cache in front of the server does. It waits for a reply `bound` at most.
class Client {
 public:
  explicit Client(int port, std::chrono::seconds bound = std::chrono::seconds(20))
      : port_(port), fd_(ConnectTo(port)) {
    const timeval limit{static_cast<time_t>(bound.count()), 0};
    if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Send(const std::string& bytes) {
    return fd_ >= 0 && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  // The next reply; status 0 when the connection ended first or none came
  // within the bound.
  Reply Receive() {
    Reply reply;
    std::size_t end;
    while ((end = buffered_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return reply;
    if (!ReadReply(buffered_, end, reply)) return {};
    const std::string length = Header(reply, "content-length");
    const std::size_t size = reply.status == 304 || length.empty() ? 0 : std::stoul(length);
    while (buffered_.size() < end + 4 + size)
      if (!Fill()) return {};
    reply.body = buffered_.substr(end + 4, size);
    buffered_.erase(0, end + 4 + size);
    return reply;
  }
  Reply Ask(const std::string& target) {
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
    return Send(request) ? Receive() : Reply();
  }

 private:
  bool Fill() {
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    buffered_.append(buffer, size_t(n));
    return true;
  }

  int port_;
  int fd_;
  std::string buffered_;
};

// Asks until `done` holds, for 20 s at most: the server looks at its files
// again within a second or two.
bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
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
  Reply Get(const std::string& target, const std::string& headers = "") {
    return Fetch(server_->port(), target, headers);
  }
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

TEST_F(ServerTest, AnswersAClientThatHasTheReplyAlreadyWith304) {
  Start();
  for (const std::string target :
       {"/DataBase/", "/DataBase/id.php?id=24", "/DataBase/BigPicture.php?Name=brmo",
        "/pictures/brmo/only.png"}) {
    const Reply first = Get(target);
    ASSERT_EQ(first.status, 200) << target;
    const std::string tag = Header(first, "etag");
    ASSERT_FALSE(tag.empty()) << target;
    // Asked again, it comes from memory: the same bytes, the same tag.
    const Reply again = Get(target);
    EXPECT_EQ(again.body, first.body) << target;
    EXPECT_EQ(Header(again, "etag"), tag) << target;

    const std::string opaque = tag.rfind("W/", 0) == 0 ? tag.substr(2) : tag;
    for (const std::string& has : {tag, "W/" + opaque, "\"other\", " + tag, std::string("*")}) {
      const Reply cached = Get(target, "If-None-Match: " + has + "\r\n");
      EXPECT_EQ(cached.status, 304) << target << " " << has;
      EXPECT_EQ(cached.body, "") << target;
      EXPECT_EQ(Header(cached, "etag"), tag) << target;
    }
    const Reply other = Get(target, "If-None-Match: \"other\"\r\n");
    EXPECT_EQ(other.status, 200) << target;
    EXPECT_EQ(other.body, first.body) << target;
  }
}

TEST_F(ServerTest, FollowsTheBankAndThePicturesWhileItRuns) {
  Start();
  // Both replies are kept from here on.
  ASSERT_EQ(Get("/DataBase/").body, "25");
  const Reply before = Get("/DataBase/id.php?id=25");
  ASSERT_EQ(Ids(Json(before)), std::vector<int>{25});
  const std::string oldTag = "If-None-Match: " + Header(before, "etag") + "\r\n";
  ASSERT_EQ(Get("/DataBase/id.php?id=25", oldTag).status, 304);

  // Rows added to the bank in place, as SQLite writes.
  ASSERT_TRUE(AddNumberedRows(dir_ / "bank.mdb", 26, 30));
  EXPECT_TRUE(Eventually([&] { return Get("/DataBase/").body == "30"; }));
  EXPECT_TRUE(
      Eventually([&] { return Ids(Json(Get("/DataBase/id.php?id=25"))) == Range(25, 30); }));
  EXPECT_EQ(Get("/DataBase/id.php?id=25", oldTag).status, 200) << "the old copy is out of date";

  // Another bank put in the file's place.
  ASSERT_TRUE(MakeBank(dir_ / "next.mdb", {}, {24, 25}));
  std::filesystem::rename(dir_ / "next.mdb", dir_ / "bank.mdb");
  EXPECT_TRUE(Eventually([&] { return Get("/DataBase/").body == "23"; }));
  EXPECT_TRUE(
      Eventually([&] { return Ids(Json(Get("/DataBase/id.php?id=20"))) == Range(20, 23); }));

  // A picture added to a set, its picture rewritten in place (same size),
  // its links edited; then the set taken away.
  const std::string set = "/DataBase/BigPicture.php?Name=brmo";
  WriteFile(pictures_ / "brmo" / "second.png", "added");
  WriteFile(pictures_ / "brmo" / "only.png", "THE ONE PICTURE");
  WriteFile(pictures_ / "brmo" / "links.txt", "http://127.0.0.1:9/a\nhttp://127.0.0.1:9/b\n");
  const QJsonObject changed{
      {"State", "OFF"},
      {"Picture", QString::fromStdString(PicturesBase("brmo") + "only.png/pelox/" +
                                         PicturesBase("brmo") + "second.png")},
      {"Pictureurl", "http://127.0.0.1:9/a/pelox/http://127.0.0.1:9/b"}};
  EXPECT_TRUE(Eventually([&] { return Json(Get(set)) == changed; }));
  EXPECT_EQ(Get("/pictures/brmo/only.png").body, "THE ONE PICTURE");
  EXPECT_EQ(Get("/pictures/brmo/second.png").body, "added");

  std::filesystem::remove_all(pictures_ / "brmo");
  EXPECT_TRUE(Eventually([&] { return Json(Get(set))["State"].toString() == "ON"; }));
  EXPECT_EQ(Get("/pictures/brmo/only.png").status, 404);
}

// The loops answer a request themselves only when its reply is kept; once
// the bank has changed, the kept one is stale and no longer counts, so the new
// reply is made off the loop even before any handler has looked at the files.
TEST_F(ServerTest, AKeptReplyIsNotAtHandOnceTheBankHasChanged) {
  std::string error;
  const auto sources = Sources::Open(dir_ / "bank.mdb", pictures_, 1 << 20, &error);
  ASSERT_TRUE(sources) << error;
  httplib::Server server;
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  InstallRoutes(server, *sources, address);
  std::thread listening([&] { server.listen_after_bind(); });
  const std::string head = "GET /DataBase/ HTTP/1.1\r\nHost: " + address + "\r\n\r\n";
  // A bank written just now counts as changed at each look for a moment.
  EXPECT_TRUE(Eventually([&] {
    return Fetch(port, "/DataBase/").body == "25" && ReplyAtHand(*sources, head, address);
  }));
  ASSERT_TRUE(AddNumberedRows(dir_ / "bank.mdb", 26, 30));
  EXPECT_TRUE(Eventually([&] { return !ReplyAtHand(*sources, head, address); }));
  EXPECT_EQ(Fetch(port, "/DataBase/").body, "30");
  server.stop();
  listening.join();
}

TEST_F(ServerTest, IdleKeepAliveClientsDoNotHoldUpANewOne) {
  Start();
  // An idle connection is otherwise kept 5 s, so a client held up by idle
  // ones would wait that long: a reply within 3 s shows it was not.
  const auto bound = std::chrono::seconds(3);
  // Many clients that keep their connections after a request, more than a
  // pool of threads would have, and many that connect and never ask.
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 300; ++i) {
    idle.push_back(std::make_unique<Client>(server_->port(), bound));
    if (i % 2 == 0) {
      ASSERT_EQ(idle.back()->Ask("/DataBase/").body, "25") << i;
    }
  }
  Client fresh(server_->port(), bound);
  EXPECT_EQ(fresh.Ask("/DataBase/").body, "25");
  EXPECT_EQ(fresh.Ask("/DataBase/id.php?id=25").status, 200) << "it keeps its connection too";
  // Nobody had to make way: the first client still has its connection.
  EXPECT_EQ(idle.front()->Ask("/DataBase/").body, "25");
}

TEST_F(ServerTest, AnswersARequestWithABodyAndGoesOnOnItsConnection) {
  Start();
  // Not one of this server's requests, but it must be read as a whole and
  // answered, without the body being taken for the next request.
  Client client(server_->port());
  ASSERT_TRUE(
      client.Send("POST /DataBase/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 11\r\n\r\n"
                  "GET /x HTTP"));
  EXPECT_EQ(client.Receive().status, 404);
  EXPECT_EQ(client.Ask("/DataBase/").body, "25");
  // A body larger than any request of this server could need is refused,
  // not kept.
  Client large(server_->port());
  ASSERT_TRUE(
      large.Send("POST /DataBase/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n" +
                 std::string(100000, 'x')));
  EXPECT_EQ(large.Receive().status, 413);

  // Requests sent in one piece, and one sent a byte at a time, are answered
  // in order.
  Client pipelining(server_->port());
  ASSERT_TRUE(
      pipelining.Send("GET /DataBase/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                      "GET /DataBase/id.php?id=25 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(pipelining.Receive().body, "25");
  EXPECT_EQ(Ids(Json(pipelining.Receive())), std::vector<int>{25});
  for (char c : std::string("GET /DataBase/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
    ASSERT_TRUE(pipelining.Send(std::string(1, c)));
  EXPECT_EQ(pipelining.Receive().body, "25");
}

TEST(ServerStop, FinishesWhatItWasAskedAndExitsOnTerminateOrInterrupt) {
  TempDir dir;
  ASSERT_TRUE(MakeBank(dir / "bank.mdb"));
  for (const int signal : {SIGTERM, SIGINT}) {
    ServerProcess server(dir / "bank.mdb");
    ASSERT_NE(server.port(), 0);
    Client idle(server.port());
    ASSERT_EQ(idle.Ask("/DataBase/").status, 200);
    // A request under way when the signal comes is still answered. Its
    // connection has been answered once, so the server has taken it (one
    // still waiting to be accepted when the server stops listening is
    // refused, as by any server), and the first half of the next request
    // waits on it when the signal comes.
    Client asking(server.port());
    ASSERT_EQ(asking.Ask("/DataBase/").status, 200);
    ASSERT_TRUE(asking.Send("GET /DataBase/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    ASSERT_EQ(idle.Ask("/DataBase/").status, 200);

    kill(static_cast<pid_t>(server.process().processId()), signal);
    EXPECT_TRUE(Eventually([&] {
      const auto lines = server.LogLines();
      return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("stopping") != std::string::npos;
      });
    })) << signal;
    ASSERT_TRUE(asking.Send("\r\n"));
    const Reply answered = asking.Receive();
    EXPECT_EQ(answered.status, 200) << signal;
    EXPECT_EQ(answered.body, "25") << signal;
    EXPECT_EQ(asking.Receive().status, 0) << "and then its connection ends";

    ASSERT_TRUE(server.process().waitForFinished(20000)) << signal;
    EXPECT_EQ(server.process().exitStatus(), QProcess::NormalExit) << signal;
    EXPECT_EQ(server.process().exitCode(), 0) << signal;
    EXPECT_EQ(idle.Receive().status, 0) << "the idle connection was closed";
    EXPECT_LT(ConnectTo(server.port()), 0) << "nothing listens any more";
  }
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
