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

QString FromUtf8(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The JSON is written by Qt's serializer as UTF-8 and only then turned into
// the GBK bytes the program expects.
std::string GbkJson(const QJsonObject& object) {
  const QByteArray utf8 = QJsonDocument(object).toJson(QJsonDocument::Compact);
  return Utf8ToGbk(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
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

void Questions(QuestionStore& store, const httplib::Request& request, httplib::Response& response) {
  QJsonArray study;
  const std::optional<std::string> idText = QueryValue(request.target, "id");
  if (const auto first = idText ? StrictInteger(*idText) : std::nullopt) {
    for (const QuestionRow& row : store.From(*first, kQuestionsPerReply)) {
      study.append(QJsonObject{
          {"id", static_cast<qint64>(row.id)},
          {"subject", FromUtf8(row.subject)},
          {"ProblemOption", FromUtf8(row.problemOption)},
          {"Answer", FromUtf8(row.answer)},
          {"type", FromUtf8(row.type)},
      });
    }
  }
  response.set_content(GbkJson(QJsonObject{{"study", study}}), kJson);
}

void PictureSetAnswer(const PictureSets& sets, const std::string& ownAddress,
                      const httplib::Request& request, httplib::Response& response) {
  PictureSet found;
  std::string name;
  if (const auto bytes = QueryValue(request.target, "Name")) {
    for (const std::string& reading : NameReadings(*bytes)) {
      found = sets.Find(reading);
      name = reading;
      if (!found.pictures.empty()) break;
    }
  }
  QJsonObject answer{{"State", "ON"}, {"Picture", ""}, {"Pictureurl", ""}};
  if (!found.pictures.empty()) {
    const std::string base =
        "http://" + HostOf(request, ownAddress) + "/pictures/" + PercentEncode(name) + "/";
    std::vector<std::string> addresses;
    for (const std::string& file : found.pictures) addresses.push_back(base + PercentEncode(file));
    answer = QJsonObject{{"State", "OFF"},
                         {"Picture", FromUtf8(Join(addresses))},
                         {"Pictureurl", FromUtf8(Join(found.links))}};
  }
  response.set_content(GbkJson(answer), kJson);
}

void Picture(const PictureSets& sets, const httplib::Request& request,
             httplib::Response& response) {
  // /pictures/<set>/<file>, each part percent-encoded on its own.
  std::vector<std::string> parts;
  std::string_view path = TargetPath(request.target);
  for (std::size_t slash; (slash = path.find('/')) != std::string_view::npos;) {
    parts.push_back(PercentDecode(path.substr(0, slash)));
    path.remove_prefix(slash + 1);
  }
  parts.push_back(PercentDecode(path));
  const std::filesystem::path file =
      parts.size() == 4 ? sets.PictureFile(parts[2], parts[3]) : std::filesystem::path();
  std::ifstream in(file, std::ios::binary);
  if (file.empty() || !in) {
    response.status = 404;
    return;
  }
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  response.set_content(std::move(bytes), PictureSets::ContentType(parts[3]));
}

}  // namespace

void InstallRoutes(httplib::Server& server, QuestionStore& store, const PictureSets& sets,
                   const std::string& ownAddress) {
  server.Get("/DataBase/", [&store](const httplib::Request&, httplib::Response& response) {
    const std::int64_t count = store.Count();
    if (count < 0) {
      response.status = 500;
      return;
    }
    response.set_content(std::to_string(count), "text/plain; charset=gbk");
  });
  server.Get("/DataBase/id.php",
             [&store](const httplib::Request& request, httplib::Response& response) {
               Questions(store, request, response);
             });
  server.Get("/DataBase/BigPicture.php",
             [&sets, ownAddress](const httplib::Request& request, httplib::Response& response) {
               PictureSetAnswer(sets, ownAddress, request, response);
             });
  server.Get("/pictures/.*", [&sets](const httplib::Request& request, httplib::Response& response) {
    Picture(sets, request, response);
  });
}
