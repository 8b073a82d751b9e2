#pragma once
// A page of docs/ that several benchmarks write: each keeps its own section between the lines
// "<!-- begin NAME -->" and "<!-- end NAME -->", and a benchmark that rewrites the whole page
// keeps the others' sections.

#include <string>

// Puts `text` as the section `name` of the page at `path`: in place of the section's old text,
// or at the page's end. False when the page cannot be written.
bool WriteSection(const std::string& path, const std::string& name, const std::string& text);

// `value` with `decimals` digits after the point, as the pages show figures.
std::string Fixed(double value, int decimals);

// Every section of the page at `path`, its marker lines included, in the page's order; empty
// when there is none or no page.
std::string Sections(const std::string& path);
