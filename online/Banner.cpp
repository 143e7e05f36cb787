#include "online/Banner.h"

#include <functional>
#include <thread>

#include "controls/Controls.h"
#include "http/HttpRequest.h"
#include "http/InetRequest.h"
#include "online/BuiltInBanner.h"
#include "online/Online.h"
#include "script/JsonObject.h"
#include "text/GbkCodec.h"
#include "text/TextRules.h"

namespace {

const Text kSeparator = "/pelox/";

// Pictures and links come from the server; only web addresses are fetched or
// opened, never a local file or another scheme's handler.
bool IsWebAddress(const Text& address) {
  return text::Find(address, "http://", 1, true) == 1 ||
         text::Find(address, "https://", 1, true) == 1;
}

}  // namespace

std::vector<Text> SplitBannerList(const Text& list) {
  if (text::Find(list, kSeparator) > 0) return text::Split(list, kSeparator);
  if (list.size() > 10) return {list};
  return {};
}

void BannerWorker(const std::shared_ptr<OnlineAccess>& access) {
  Text address;
  {
    const auto online = access->Hold();
    if (!online) return;
    const Text name = online->VersionText == "1.1" ? Utf8ToGbk("知岚启动图") : Text("brmo");
    address = online->ServerBase + "/DataBase/BigPicture.php?Name=" + name;
  }

  JsonObject json;
  json.Parse(HttpRequest(address));
  const Text state = json.GetText("State");
  const Text pictureText = json.GetText("Picture");
  const Text linkText = json.GetText("Pictureurl");
  if (state != "OFF") return;

  // The downloads run without holding the service; their results are kept
  // all at once afterwards.
  std::vector<Text> pieces = SplitBannerList(pictureText);
  std::vector<Text> links = SplitBannerList(linkText);
  if (pieces.size() > kMaxBannerPictures) pieces.resize(kMaxBannerPictures);
  if (links.size() > kMaxBannerPictures) links.resize(kMaxBannerPictures);
  std::vector<Bytes> pictures;
  std::size_t room = kMaxBannerBytes;
  for (const Text& piece : pieces) {
    Bytes picture;
    if (room > 0 && IsWebAddress(piece)) {
      // Each download may take only what is left; one cut off at that has
      // used the rest up as well, since its bytes came all the same.
      bool tooLarge = false;
      InetRequestOptions options;
      options.maxBodyBytes = room;
      options.bodyTooLarge = &tooLarge;
      picture = InetRequest(piece, options);
      room = tooLarge ? 0 : room - picture.size();
    }
    pictures.push_back(std::move(picture));
  }
  const bool separated = text::Find(pictureText, kSeparator) > 0;

  std::function<void(std::function<void()>)> onWindowThread;
  {
    const auto online = access->Hold();
    if (!online) return;
    for (Bytes& picture : pictures) {
      if (separated) online->LastPicture = picture;
      online->PictureList.push_back(std::move(picture));
    }
    for (Text& link : links) online->LinkList.push_back(std::move(link));
    if (online->PictureList.empty()) {
      online->ui.SetPicture(Control::超级按钮1, BuiltInBannerPicture());
      return;
    }
    onWindowThread = online->OnWindowThread;
  }
  // The slideshow starts on the window's thread, where a search may have hidden
  // the banner meanwhile; deciding there leaves no gap between look and show.
  auto show = [access] {
    if (const auto online = access->Hold()) ShowBanner(*online);
  };
  if (onWindowThread) {
    onWindowThread(show);
  } else {
    show();
  }
}

void StartBannerWorker(Online& online) {
  if (online.BannerThreadHandle.joinable()) online.BannerThreadHandle.join();
  online.BannerThreadHandle = std::thread(BannerWorker, online.access);
}

void ShowBanner(Online& online) {
  Controls& ui = online.ui;
  // A search has put the banner away for its results; it stays away.
  if (!ui.Visible(Control::超级按钮1) || online.PictureList.empty()) return;
  ui.SetVisible(Control::超级按钮1, true);
  ui.SetPicture(Control::超级按钮1, online.PictureList.front());
  online.CurrentPicture = 1;
  ui.SetPeriod(Control::时钟1, kBannerPeriodMilliseconds);
}

void TurnBannerPicture(Online& online) {
  if (online.PictureList.empty()) return;
  ++online.CurrentPicture;
  if (online.CurrentPicture > static_cast<int>(online.PictureList.size()))
    online.CurrentPicture = 1;
  online.ui.SetPicture(Control::超级按钮1, online.PictureList[online.CurrentPicture - 1]);
}

void OpenBannerLink(Online& online) {
  const int current = online.CurrentPicture;
  // Fewer links than pictures: the pictures without one open nothing.
  if (current < 1 || current > static_cast<int>(online.LinkList.size())) return;
  const Text& link = online.LinkList[current - 1];
  if (IsWebAddress(link) && online.OpenLink) online.OpenLink(link);
}
