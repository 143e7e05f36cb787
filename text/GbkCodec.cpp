#include "text/GbkCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

namespace {

// Stateless converters can be kept and reused; one set per thread because
// QStringConverter objects are not shared across threads.
QStringDecoder& Decoder() {
  thread_local QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
  return decoder;
}

QStringEncoder& Encoder() {
  thread_local QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
  return encoder;
}

// Straight into the text: a search converts every row it shows.
Text EncodeGbk(QStringView s) {
  QStringEncoder& encoder = Encoder();
  Text out(static_cast<std::size_t>(encoder.requiredSpace(s.size())), '\0');
  const char* end = encoder.appendToBuffer(out.data(), s);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

}  // namespace

QString GbkToQString(std::string_view gbk) {
  if (gbk.empty()) return {};
  return Decoder().decode(QByteArrayView(gbk.data(), static_cast<qsizetype>(gbk.size())));
}

Text QStringToGbk(const QString& s) {
  const qsizetype nul = s.indexOf(QChar(u'\0'));
  const QStringView head = nul < 0 ? QStringView(s) : QStringView(s).left(nul);
  if (head.isEmpty()) return {};
  return EncodeGbk(head);
}

std::u16string GbkToUtf16(std::string_view gbk) { return GbkToQString(gbk).toStdU16String(); }

Text Utf16ToGbk(std::u16string_view utf16) {
  return QStringToGbk(QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size())));
}

std::string GbkToUtf8(std::string_view gbk) { return GbkToQString(gbk).toStdString(); }

Text Utf8ToGbk(std::string_view utf8) {
  utf8 = utf8.substr(0, utf8.find('\0'));
  // ASCII is the same bytes in both.
  if (std::all_of(utf8.begin(), utf8.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return Text(utf8);
  // Encoded as it is decoded: it holds no NUL left to look for.
  return EncodeGbk(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}
