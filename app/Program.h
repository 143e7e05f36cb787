#pragma once
// The program-wide state: everything the start-up sequence and the event
// handlers share, with the window's controls behind `ui`. Each variable has one
// writer; the order of the start-up sequence makes every write come before its
// readers start. Worker threads reach it only through `access`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/Controls.h"
#include "bank/Database.h"
#include "online/ProgramAccess.h"
#include "online/ServerAddress.h"
#include "text/Text.h"

struct Program {
  explicit Program(Controls& controls) : ui(controls) {}
  ~Program() { EndWorkers(*this); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Controls& ui;

  Text VersionText;
  int OnlineFlag = 0;
  std::filesystem::path ResultPagePath;  // index.html
  std::filesystem::path DatabasePath;    // study.mdb

  Connection 数据库连接1;
  RecordSet 记录集1;

  // The question-bank server, without a trailing slash.
  Text ServerBase = ServerBaseAddress();

  // The question counts and the update.
  std::int32_t LocalQuestionCount = 0;
  Text ServerCountText;  // the server's count reply exactly as received

  // The start-up banner.
  std::vector<Bytes> PictureList;
  std::vector<Text> LinkList;  // the n-th link belongs to the n-th picture
  Bytes LastPicture;
  int CurrentPicture = 0;  // 1-based; 0 until the slideshow starts

  // What the window side provides. Left empty, a task runs at once and no
  // link is opened.
  std::function<void(std::function<void()>)> OnWindowThread;  // queues a task there
  std::function<void(const Text& link)> OpenLink;             // the default browser

  // The workers' threads; they end by returning.
  std::thread BannerThreadHandle;
  std::thread CountThreadHandle;
  const std::shared_ptr<ProgramAccess> access = std::make_shared<ProgramAccess>(*this);
};
