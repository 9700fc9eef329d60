// A page's readable text: the fixed sequence of replacements.
#include <gtest/gtest.h>

#include <string>

#include "web/html_text.h"

namespace {

TEST(WebHtmlToText, Conversions) {
  struct Case {
    std::string html;
    std::string text;
  };
  // Entities are decoded once, so "&amp;lt;" ends as "&lt;" and not as "<". Numbers that are no
  // character vanish: 55296 is the surrogate 0xD800, and 0x110000 lies past the last code point.
  // The hex marker must be a small x. Three <br> tags leave two newlines, the most these cases
  // keep in a row.
  const std::vector<Case> cases = {
      {"<p>One</p><p>Two</p>", "One\n\nTwo"},
      {"<html><head><title>T</title><style>p{color:red}</style><script type=\"x\">var a = '<p>';</script></head>"
       "<body><h1>Head</h1><div>Body <b>bold</b> text</div></body></html>",
       "T\nHead\n\nBody bold text"},
      {"<SCRIPT>\nalert(1)\n</ScRiPt>after", "after"},
      {"a &amp;lt; b", "a &lt; b"},
      {"&#65;&#x42;&#x110000;", "AB"},
      {"&#X41; stays", "&#X41; stays"},
      {"&#55296;gone", "gone"},
      {"&#1a;", ""},
      {"word&nbsp;word", "word word"},
      {"&lt;tag&gt; &quot;q&quot; &#39;a&#x27; &apos;b", "<tag> \"q\" 'a' 'b"},
      {"  many   \t spaces\r\nnext\u00a0line  ", "many spaces\nnext line"},
      {"<br><br><br>x<br/><br />y", "x\n\ny"},
      {"<li>a</li>\n\n\n\n<li>b</li>", "a\n\nb"},
      {"<div\nclass=\"x\"\n>in</div >", "in"},
      {"<pre>keep</pre>", "keep"},
      {"<paragraph>not a block</paragraph>", "not a block"},
      {"<a href=x>link</a> and <img src=y> text", "link and text"},
      {"Grüße — 日本語", "Grüße — 日本語"},
      {"", ""},
  };
  // The input is printed on failure, as the cases carry no names.
  for (const Case& c : cases) EXPECT_EQ(web::html_to_text(c.html), c.text) << c.html;
}

}  // namespace
