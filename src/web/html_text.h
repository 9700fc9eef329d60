#pragma once
// A web page as readable text, by a fixed sequence of pattern replacements
// (not a parser: the input is untrusted and only its words are wanted):
//   1-2. script and style elements, content included, become a space;
//   3.   every opening or closing block-level tag (br p div li tr h1-h6 ul ol
//        section article header footer nav main) becomes a line feed;
//   4.   every other tag disappears;
//   5.   &lt; &gt; &quot; &#39; &#x27; &apos; &nbsp; are decoded;
//   6.   numeric references &#65; and &#x42; become their character (an
//        upper-case X is left alone; a number that is no Unicode scalar
//        value is removed);
//   7.   &amp; last, so "&amp;lt;" ends as the text "&lt;";
//   8-10. each line's white space is collapsed, runs of empty lines become
//        one, and the whole is trimmed.
// The patterns are compiled once per process. Pure and thread-safe.
#include <string>
#include <string_view>

namespace web {

// `page` must be valid UTF-8.
std::string html_to_text(std::string_view page);

}  // namespace web
