#pragma once
// What the question-bank server answers:
//   GET /DataBase/                       the number of questions, decimal text
//   GET /DataBase/id.php?id=N            {"study":[...]}: the questions from ID N on
//   GET /DataBase/BigPicture.php?Name=S  the picture set S for the start-up banner
//   GET /pictures/<set>/<file>           a picture of a set
// JSON replies are GBK, as the program reads them. Each reply is made once
// and then served from memory until the bank or the pictures change, with an
// ETag, so a client that has it already is answered 304.
#include <string>
#include <string_view>

#include "server/Sources.h"

namespace httplib {
class Server;
}

// A client that asks for more takes the rest on a later run.
inline constexpr int kQuestionsPerReply = 5000;

// `ownAddress` ("host:port") makes the picture addresses absolute when a
// request names no usable Host.
void InstallRoutes(httplib::Server& server, Sources& sources, const std::string& ownAddress);

// Whether the reply to the request with this head (request line and header
// lines, as received) is kept already, so answering it takes no time. False
// when in doubt. Looks for changed files first (Sources::Refresh), so a reply
// a change has made stale is not counted as kept.
bool ReplyAtHand(Sources& sources, std::string_view head, const std::string& ownAddress);
