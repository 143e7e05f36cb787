#include "server/BankRoutes.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>

#include "server/AddressText.h"
#include "text/GbkCodec.h"

namespace {

const char* const kJson = "application/json; charset=gbk";
const std::string kSeparator = "/pelox/";

using Made = ReplyCache::Made;

QString FromUtf8(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The JSON is written by Qt's serializer as UTF-8 and only then turned into
// the GBK bytes the program expects.
std::string GbkJson(const QJsonObject& object) {
  const QByteArray utf8 = QJsonDocument(object).toJson(QJsonDocument::Compact);
  return Utf8ToGbk(std::string_view(utf8.data(), static_cast<std::size_t>(utf8.size())));
}

// The whole value as a decimal number, or nothing: "12abc" is not an ID.
std::optional<std::int64_t> StrictInteger(const std::string& text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string Join(const std::vector<std::string>& pieces) {
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) joined += kSeparator;
    joined += pieces[i];
  }
  return joined;
}

// The Host a client reached us by, when it is a plain host[:port]; picture
// addresses built from it lead the client back to this same server.
std::string HostOf(const httplib::Request& request, const std::string& ownAddress) {
  const std::string host = request.get_header_value("Host");
  if (host.empty() || host.size() > 255) return ownAddress;
  for (unsigned char c : host) {
    const bool ok = std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return ownAddress;
  }
  return host;
}

// Sends a kept reply: its validator always, its bytes unless the client has
// them already. The bytes are written from the kept copy, not copied per request.
void Send(const std::shared_ptr<const CachedReply>& reply, const httplib::Request& request,
          httplib::Response& response, bool mayCompress = false) {
  response.set_header("ETag", reply->etag);
  // Any cache between may keep the reply but must ask again each time: the
  // bank can change under the same address.
  response.set_header("Cache-Control", "no-cache");
  if (request.has_header("If-None-Match") &&
      MatchesEtag(request.get_header_value("If-None-Match"), reply->etag)) {
    response.status = 304;
    // The length the full reply would have, as a 304 may say; the library
    // would otherwise say 0.
    response.set_header("Content-Length", std::to_string(reply->body.size()));
    return;
  }
  if (mayCompress) {
    // A text the library compresses for a client that accepts it, as it
    // always has.
    response.set_content(reply->body, reply->contentType.c_str());
    return;
  }
  response.set_content_provider(
      reply->body.size(), reply->contentType.c_str(),
      [reply](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(reply->body.data() + offset, length);
      });
}

std::optional<Made> CountReply(Sources& sources) {
  const std::int64_t count = sources.Store()->Count();
  if (count < 0) return std::nullopt;
  return Made{std::to_string(count), "text/plain; charset=gbk", true};
}

std::optional<Made> QuestionsReply(Sources& sources, std::optional<std::int64_t> first) {
  QJsonArray study;
  bool complete = true;
  if (first) {
    for (const QuestionRow& row : sources.Store()->From(*first, kQuestionsPerReply, &complete)) {
      study.append(QJsonObject{
          {"id", static_cast<qint64>(row.id)},
          {"subject", FromUtf8(row.subject)},
          {"ProblemOption", FromUtf8(row.problemOption)},
          {"Answer", FromUtf8(row.answer)},
          {"type", FromUtf8(row.type)},
      });
    }
  }
  Made made{GbkJson(QJsonObject{{"study", study}}), kJson};
  made.keep = complete;
  return made;
}

std::optional<Made> PictureSetReply(const PictureSets& sets,
                                    const std::optional<std::string>& bytes,
                                    const std::string& host) {
  PictureSet found;
  std::string name;
  if (bytes) {
    for (const std::string& reading : NameReadings(*bytes)) {
      found = sets.Find(reading);
      name = reading;
      if (!found.pictures.empty()) break;
    }
  }
  QJsonObject answer{{"State", "ON"}, {"Picture", ""}, {"Pictureurl", ""}};
  if (!found.pictures.empty()) {
    const std::string base = "http://" + host + "/pictures/" + PercentEncode(name) + "/";
    std::vector<std::string> addresses;
    for (const std::string& file : found.pictures) addresses.push_back(base + PercentEncode(file));
    answer = QJsonObject{{"State", "OFF"},
                         {"Picture", FromUtf8(Join(addresses))},
                         {"Pictureurl", FromUtf8(Join(found.links))}};
  }
  return Made{GbkJson(answer), kJson};
}

std::optional<Made> PictureReply(const PictureSets& sets, const std::string& set,
                                 const std::string& file) {
  const std::filesystem::path path = sets.PictureFile(set, file);
  std::ifstream in(path, std::ios::binary);
  if (path.empty() || !in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return Made{std::move(bytes), PictureSets::ContentType(file)};
}

// Keys of the kept replies: a kind, then what the reply depends on beside
// the bank and the pictures. Each part goes with its length, as names may
// hold any byte.
std::string Key(std::initializer_list<std::string_view> parts) {
  std::string key;
  for (std::string_view part : parts) {
    key += std::to_string(part.size());
    key += ':';
    key += part;
  }
  return key;
}

}  // namespace

void InstallRoutes(httplib::Server& server, Sources& sources, const std::string& ownAddress) {
  server.Get(
      "/DataBase/", [&sources](const httplib::Request& request, httplib::Response& response) {
        sources.Refresh();
        const auto reply = sources.Cache().Get(Key({"count"}), [&] { return CountReply(sources); });
        if (!reply) {
          response.status = 500;
          return;
        }
        Send(reply, request, response, true);
      });

  server.Get(
      "/DataBase/id.php", [&sources](const httplib::Request& request, httplib::Response& response) {
        sources.Refresh();
        const std::optional<std::string> idText = QueryValue(request.target, "id");
        const std::optional<std::int64_t> first = idText ? StrictInteger(*idText) : std::nullopt;
        const std::string key = Key({"id", first ? std::to_string(*first) : "none"});
        Send(sources.Cache().Get(key, [&] { return QuestionsReply(sources, first); }), request,
             response);
      });

  server.Get("/DataBase/BigPicture.php", [&sources, ownAddress](const httplib::Request& request,
                                                                httplib::Response& response) {
    sources.Refresh();
    const std::optional<std::string> bytes = QueryValue(request.target, "Name");
    const std::string host = HostOf(request, ownAddress);
    const std::string key = Key({"set", bytes ? "=" + *bytes : "none", host});
    Send(sources.Cache().Get(key, [&] { return PictureSetReply(sources.Sets(), bytes, host); }),
         request, response);
  });

  server.Get(
      "/pictures/.*", [&sources](const httplib::Request& request, httplib::Response& response) {
        sources.Refresh();
        // /pictures/<set>/<file>, each part percent-encoded on its own.
        std::vector<std::string> parts;
        std::string_view path = TargetPath(request.target);
        for (std::size_t slash; (slash = path.find('/')) != std::string_view::npos;) {
          parts.push_back(PercentDecode(path.substr(0, slash)));
          path.remove_prefix(slash + 1);
        }
        parts.push_back(PercentDecode(path));
        const auto reply = parts.size() != 4
                               ? nullptr
                               : sources.Cache().Get(Key({"picture", parts[2], parts[3]}), [&] {
                                   return PictureReply(sources.Sets(), parts[2], parts[3]);
                                 });
        if (!reply) {
          response.status = 404;
          return;
        }
        Send(reply, request, response);
      });
}
