#pragma once
// The start-up banner: the server's picture set shown in turn over the
// browser box, each picture for 4 seconds, a click opening its link.
#include <cstddef>
#include <memory>
#include <vector>

#include "text/Text.h"

struct Online;
class OnlineAccess;

inline constexpr int kBannerPeriodMilliseconds = 4000;
// The banner takes at most the first this many pictures of a set, and as many
// links: a start-up set is a handful, and a reply naming thousands would keep
// the worker downloading, and the pictures piling up, for hours.
inline constexpr std::size_t kMaxBannerPictures = 50;
// The pictures of a set together keep at most this many bytes. A start-up
// slideshow is a few pictures of some hundred KB; each download alone may take
// up to 64 MiB, so a hostile set of 50 could otherwise hold 3.2 GiB. Once a
// set has used it up, its further pictures are not fetched and keep their
// places empty, as failed downloads do.
inline constexpr std::size_t kMaxBannerBytes = std::size_t{64} << 20;

// Pieces of a Picture or Pictureurl text: cut at every "/pelox/" (empty
// pieces inside kept, an empty last piece not); without the separator a text
// longer than 10 bytes is the one piece, a shorter one gives none.
std::vector<Text> SplitBannerList(const Text& list);

// Asks the server for the picture set of this version, downloads its pictures
// and keeps them with their links; then hands the slideshow to ShowBanner, or
// sets the built-in picture when there is none. Ends by returning.
void BannerWorker(const std::shared_ptr<OnlineAccess>& access);

// Starts BannerWorker on a thread of its own, its handle in BannerThreadHandle.
void StartBannerWorker(Online& online);

// On the window's thread: the banner shows the first picture and the
// slideshow starts; not when a search has already put the banner away.
void ShowBanner(Online& online);

// The timer of 时钟1: the next picture, after the last the first again.
void TurnBannerPicture(Online& online);

// The click of 超级按钮1: opens the link of the picture shown, when it has one.
void OpenBannerLink(Online& online);
