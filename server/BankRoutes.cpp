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
std::string UsableHost(std::string_view host, const std::string& ownAddress) {
  if (host.empty() || host.size() > 255) return ownAddress;
  for (unsigned char c : host) {
    const bool ok = std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return ownAddress;
  }
  return std::string(host);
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

std::optional<std::int64_t> FirstId(std::string_view target) {
  const std::optional<std::string> idText = QueryValue(target, "id");
  return idText ? StrictInteger(*idText) : std::nullopt;
}

std::string QuestionsKey(std::optional<std::int64_t> first) {
  return Key({"id", first ? std::to_string(*first) : "none"});
}

std::string SetKey(const std::optional<std::string>& name, const std::string& host) {
  return Key({"set", name ? "=" + *name : "none", host});
}

// /pictures/<set>/<file>, each part percent-encoded on its own: the set and
// the file, or nothing for any other shape.
std::optional<std::pair<std::string, std::string>> PictureParts(std::string_view target) {
  std::vector<std::string> parts;
  std::string_view path = TargetPath(target);
  for (std::size_t slash; (slash = path.find('/')) != std::string_view::npos;) {
    parts.push_back(PercentDecode(path.substr(0, slash)));
    path.remove_prefix(slash + 1);
  }
  parts.push_back(PercentDecode(path));
  if (parts.size() != 4) return std::nullopt;
  return std::pair{parts[2], parts[3]};
}

std::string PictureKey(const std::pair<std::string, std::string>& picture) {
  return Key({"picture", picture.first, picture.second});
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

}  // namespace

bool ReplyAtHand(Sources& sources, std::string_view head, const std::string& ownAddress) {
  // The files are looked at here, before the kept replies, not only in the
  // handler: a change found there would forget the reply and have it made
  // again on the loop's thread, while the loop's other clients wait.
  sources.Refresh();
  // GET /DataBase/id.php?id=1 HTTP/1.1
  const std::size_t start = head.find(' ');
  const std::size_t end = head.find(' ', start + 1);
  if (start == std::string_view::npos || end == std::string_view::npos) return false;
  const std::string_view target = head.substr(start + 1, end - start - 1);
  const std::string_view path = TargetPath(target);
  std::string key;
  if (path == "/DataBase/") {
    key = Key({"count"});
  } else if (path == "/DataBase/id.php") {
    key = QuestionsKey(FirstId(target));
  } else if (path == "/DataBase/BigPicture.php") {
    std::string_view host;
    for (std::size_t line = head.find('\n'); line != std::string_view::npos;) {
      const std::size_t next = head.find('\n', line + 1);
      const std::string_view text = head.substr(line + 1, next - line - 1);
      if (text.size() > 5 && (text[0] | 0x20) == 'h' && (text[1] | 0x20) == 'o' &&
          (text[2] | 0x20) == 's' && (text[3] | 0x20) == 't' && text[4] == ':') {
        host = text.substr(5);
        while (!host.empty() && (host.front() == ' ' || host.front() == '\t'))
          host.remove_prefix(1);
        while (!host.empty() && (host.back() == ' ' || host.back() == '\t' || host.back() == '\r'))
          host.remove_suffix(1);
        break;
      }
      line = next;
    }
    key = SetKey(QueryValue(target, "Name"), UsableHost(host, ownAddress));
  } else if (path.substr(0, 10) == "/pictures/") {
    const auto picture = PictureParts(target);
    if (!picture) return false;
    key = PictureKey(*picture);
  } else {
    return false;
  }
  return sources.Cache().Has(key);
}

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

  server.Get("/DataBase/id.php", [&sources](const httplib::Request& request,
                                            httplib::Response& response) {
    sources.Refresh();
    const std::optional<std::int64_t> first = FirstId(request.target);
    Send(sources.Cache().Get(QuestionsKey(first), [&] { return QuestionsReply(sources, first); }),
         request, response);
  });

  server.Get("/DataBase/BigPicture.php", [&sources, ownAddress](const httplib::Request& request,
                                                                httplib::Response& response) {
    sources.Refresh();
    const std::optional<std::string> name = QueryValue(request.target, "Name");
    const std::string host = UsableHost(request.get_header_value("Host"), ownAddress);
    Send(sources.Cache().Get(SetKey(name, host),
                             [&] { return PictureSetReply(sources.Sets(), name, host); }),
         request, response);
  });

  server.Get(
      "/pictures/.*", [&sources](const httplib::Request& request, httplib::Response& response) {
        sources.Refresh();
        const auto picture = PictureParts(request.target);
        const auto reply = !picture ? nullptr : sources.Cache().Get(PictureKey(*picture), [&] {
          return PictureReply(sources.Sets(), picture->first, picture->second);
        });
        if (!reply) {
          response.status = 404;
          return;
        }
        Send(reply, request, response);
      });
}
