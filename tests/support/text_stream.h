// A read stream over a string, for tests of the text readers.
#pragma once

#include <cstdio>
#include <string>

class Text {
 public:
  explicit Text(const std::string& text) : text_(text) { f_ = fmemopen(text_.data(), text_.size(), "r"); }
  ~Text() { fclose(f_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator FILE*() const { return f_; }

 private:
  std::string text_;
  FILE* f_;
};
