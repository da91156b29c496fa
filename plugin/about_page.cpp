/*
 * Builds the About page as one HTML string and supplies the helpers it uses: a build-date
 * converter, HTML escaping and URL percent-encoding. dovkAboutPage takes the eight-digit date that
 * dovkIsoDate makes from kBuildDate. It escapes the title and level wherever they appear as text,
 * and URL-encodes the title inside the mail link's body. The link constants here and
 * kIndexingUploadUrl supply every href.
 */
#include "about_page.h"

#include <cstring>

const char* const kVersionText = "ZarvoTavik vs 1.5.1";
// __DATE__ is the compiler's build date, in the "Mmm dd yyyy" form that dovkIsoDate reads.
const char* const kBuildDate = __DATE__;
const char* const kReadMeUrl = "https://ftp.example.com/ps/products/tessarin/tools/dovkread.txt";
const char* const kFaqUrl =
    "https://support.example.com/support/dcf/preview.wss?host=main.example.com&db=tavik&unid=0000TAVIK0001&"
    "taxOC=SSTAVIK&MD=2005-09-22&sid=";
const char* const kUpdatesUrl = "https://support.example.com/support/docview.wss?uid=tavik151";
const char* const kHomePageUrl = "https://www.example.com/";
const char* const kHomePageText = "www.example.com";
const char* const kFamilyPageUrl = "https://www.example.com/software/applications/office/tessarin";
const char* const kSupportMail = "tavik-support@example.com";
const char* const kSupportCopyMail = "tavik-team@example.com";

namespace {

// Index m holds month m + 1, which is the number dovkIsoDate writes.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::size_t kBuildDateLength = 11;  // "Aug 22 2013"

}  // namespace

// The year is taken from offset 7, the month from its name, and the day from offsets 4 and 5.
// Example: "Aug 22 2013" gives "2013", Aug at index 7 gives "08", and the day is "22", so the
// result is "20130822". "Aug  2 2013" has a blank at offset 4, so the day becomes "02".
void dovkIsoDate(const char* date, char* out) {
  out[0] = '\0';
  // strnlen reads at most 11 bytes, and out stays empty for a null or shorter text.
  if (!date || ::strnlen(date, kBuildDateLength) < kBuildDateLength) return;
  std::memcpy(out, date + 7, 4);
  out[4] = '0';
  out[5] = '0';
  // The loop has no break, but the names are distinct, so at most one matches; when none does,
  // "00" stays.
  for (int m = 0; m < 12; ++m) {
    if (std::memcmp(date, kMonths[m], 3) == 0) {
      out[4] = static_cast<char>('0' + (m + 1) / 10);
      out[5] = static_cast<char>('0' + (m + 1) % 10);
    }
  }
  out[6] = date[4] == ' ' ? '0' : date[4];
  out[7] = date[5];
  out[8] = '\0';
}

std::string dovkHtmlEscape(std::string_view text) {
  std::string out;
  // Escaping only grows the text, so its own size is a lower bound.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string dovkUrlEncode(std::string_view text, std::string_view alsoPlain) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // c is unsigned, so bytes above 0x7F are encoded too. Example: a blank becomes "%20", and byte
    // 0xC3 becomes "%C3" (0xC3 >> 4 = 12, which is C; 0xC3 & 15 = 3).
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~' ||
                            alsoPlain.find(static_cast<char>(c)) != std::string_view::npos;
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string dovkAboutPage(const char* isoDate, const char* title, const char* level) {
  const std::string date = isoDate ? isoDate : "";
  const std::string_view titleText = title ? title : "";
  const std::string titleHtml = dovkHtmlEscape(titleText);
  // Only url is escaped; every text passed in is a constant of this file.
  auto link = [](const std::string& url, const std::string& text) {
    return "<a href=\"" + dovkHtmlEscape(url) + "\">" + text + "</a>";
  };
  // The title is URL-encoded, so only unreserved characters and %XX reach the href, and no byte of
  // it can close the attribute or start another query field.
  const std::string mailUrl = std::string("mailto:") + kSupportMail + "?Subject=dovkZARVOTAVIK&#x20;" + date +
                              "&amp;Cc=" + kSupportCopyMail + "&amp;body=" + dovkUrlEncode(titleText) +
                              "&#x20;&#x20;Please&#x20;add&#x20;a&#x20;brief&#x20;description&#x20;of&#x20;"
                              "the&#x20;problem,&#x20;and&#x20;"
                              "append&#x20;any&#x20;PDFs&#x20;associated&#x20;with&#x20;it";

  std::string page;
  // The file is written as UTF-8 (the host's document texts are).
  page += "<html><head><meta charset=\"utf-8\"><title></title></head><body>";
  page += std::string("<p><b>") + kVersionText + "</b><br>Created: " + date +
          "<br>&copy; ZARVO. All rights reserved.</p>";
  // level is escaped like the title, and a null level shows as empty.
  page += "<p><b>Index Level for: </b><br><i>" + titleHtml + "</i> is " + dovkHtmlEscape(level ? level : "") +
          "</p>";
  page +=
      "<p><b>For release notes visit:</b><br>" + link(kReadMeUrl, "The ZarvoTavik ReadMe file") + "<br></p>";
  page += "<p><b>For Hints Tips and Frequently Asked Questions visit:</b><br>" +
          link(kFaqUrl, "The Tessarin ZarvoTavik FAQ") + "<br></p>";
  page += "<p><b>For updates visit:</b><br>" + link(kUpdatesUrl, "The Tessarin ZarvoTavik Web Site") +
          "<br>or,<br>" + link(kHomePageUrl, kHomePageText) + " and search for 'Tavik'</p>";
  page += "<p><b>PDFs may be submitted for indexing <u>by ZARVOers only</u> via:</b><br>" +
          link(kIndexingUploadUrl, "The PDF Indexer") + "</p>";
  page += "<br>";
  // The mail link's query is already written as HTML (its blanks as &#x20;).
  page += "<p><b>Tessarin support is available via:</b><br><a href=\"" + mailUrl + "\">" + kSupportMail +
          "</a><br>or<br>" + link(kFamilyPageUrl, "The Tessarin Family Home Page") + "</p>";
  page += "</body></html>";
  return page;
}
