// The renderings of a result: JSON, text for shell loops and a table for
// people. Objects are shown in their own member order (an answer's order, or
// the order written in a multi-select hash) in text and table output; only
// JSON, and a container nested in a text field or a table cell, which is
// written as compact JSON, sort the members by key.
//
// Text: an array gives one row per element, any other value one row.
//  - A row that is a string, number, boolean or null is written as it is: a
//    string byte for byte (newlines, tabs and all), a number as its JSON
//    text, true or false, null as an empty line.
//  - A row that is an object (its values) or an array (its elements) is
//    written as fields separated by tabs; this holds for a row of one field
//    too. A field is a string with tab, newline and backslash written \t, \n
//    and \\, a number as its JSON text, true or false, nothing for null, a
//    container as compact JSON (which holds no tab or newline; its
//    backslashes are JSON's own escapes). Such a row is one line, and each
//    field reads back exactly: a string by undoing the three escapes, a
//    container as JSON.
// Every row ends with a newline; an empty array writes nothing, and a row
// that is an empty object or array an empty line. Nothing else is escaped:
// text output is data for pipes.
//
// Table: a header row and rows between ASCII borders, each cell left-aligned
// with one blank either side in a column as wide as its widest cell (by
// display width: East Asian wide characters take two columns, combining
// marks none).
//  - An array: one row per element. An object element fills the columns of
//    its keys, every other element the column "value" (so an array of
//    scalars is one column "value", and an object member named "value"
//    shares it); columns in the order first seen; a cell a row has no value
//    for is empty.
//  - An object: the columns "key" and "value", one row per member.
//  - Anything else: the column "value" with one row.
// An empty array, or one whose elements are all empty objects, writes
// nothing; an empty object writes the header only. A cell holds its value
// as a text field does (\t, \n and \\ in strings), every other control
// character written as a visible escape (\xNN, \u0080..\u009f, as
// text::escapeControls writes it); headers are escaped the same way.
//
// Memory: JSON as json::print; text a buffer of constant size besides the
// longest field; table the same plus the columns: its two passes (widths,
// then rows) render each cell twice and store none.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

#include "json/document.h"

namespace vorn::dispatch {

enum class OutputFormat { Json, Text, Table };

// The format named "json", "text" or "table".
std::optional<OutputFormat> parseOutputFormat(std::string_view name);

// Writes value in the format to out: JSON exactly as an answer is
// re-indented, followed by a newline; text and table as above. doc is the
// document value lives in (its size guides the JSON printer's memory). False
// when the stream failed or memory ran out.
bool writeOutput(std::ostream& out, const json::Node& value, OutputFormat format,
                 const json::Document& doc);

}  // namespace vorn::dispatch
