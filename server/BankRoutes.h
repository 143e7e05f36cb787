#pragma once
// What the question-bank server answers:
//   GET /DataBase/                       the number of questions, decimal text
//   GET /DataBase/id.php?id=N            {"study":[...]}: the questions from ID N on
//   GET /DataBase/BigPicture.php?Name=S  the picture set S for the start-up banner
//   GET /pictures/<set>/<file>           a picture of a set
// JSON replies are GBK, as the program reads them.
#include <string>

#include "server/PictureSets.h"
#include "server/QuestionStore.h"

namespace httplib {
class Server;
}

// A client that asks for more takes the rest on a later run.
inline constexpr int kQuestionsPerReply = 5000;

// `ownAddress` ("host:port") makes the picture addresses absolute when a
// request names no usable Host.
void InstallRoutes(httplib::Server& server, QuestionStore& store, const PictureSets& sets,
                   const std::string& ownAddress);
