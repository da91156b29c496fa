// The About page: the plug-in's version and build date, the index level of
// the current document and the maker's links, as one line of HTML. Document
// data (title, level) are outside input: HTML-escaped where they stand in the
// page and URL-encoded inside the mail link.
#pragma once

#include <string>
#include <string_view>

extern const char* const kVersionText;  // "ZarvoTavik vs 1.5.1"
// The date the plug-in was built: "Mmm dd yyyy", the day padded with a blank.
extern const char* const kBuildDate;
// The pages the About page links to.
extern const char* const kReadMeUrl;
extern const char* const kFaqUrl;
extern const char* const kUpdatesUrl;
extern const char* const kHomePageUrl;
extern const char* const kHomePageText;
extern const char* const kFamilyPageUrl;
extern const char* const kSupportMail;
extern const char* const kSupportCopyMail;
// The indexing upload page (defined with the no-index alert).
extern const char* const kIndexingUploadUrl;

// The build-date form "Aug 22 2013" as eight digits "20130822" and a zero
// byte into out (at least 9 bytes). A blank in the day's first place becomes
// "0"; an unknown month gives "00"; a text shorter than the form gives "".
void dovkIsoDate(const char* date, char* out);

// Text as HTML character data or attribute value: & < > " ' escaped.
std::string dovkHtmlEscape(std::string_view text);
// Every byte outside the unreserved URL characters (and alsoPlain) as %XX.
std::string dovkUrlEncode(std::string_view text, std::string_view alsoPlain = {});

// The whole page for a build date in eight digits, the document's title and
// its index level text (either may be null: shown as empty).
std::string dovkAboutPage(const char* isoDate, const char* title, const char* level);
