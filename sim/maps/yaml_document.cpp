/*
 * Wraps libyaml. The constructor loads the whole text into a document tree. On a parse failure it
 * throws InputError with libyaml's message and its line and column counted from 1. The destructor
 * frees the document and the parser.
 */
#include "sim/maps/yaml_document.hpp"

#include "sim/base/input_error.hpp"
#include "sim/base/utf8.hpp"

namespace dustwick::sim {

YamlDocument::YamlDocument(std::string_view text, const std::string& source) {
  yaml_parser_initialize(&parser_);
  yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  // When the load fails the constructor throws, so the destructor never runs; the parser is
  // therefore freed here.
  if (!yaml_parser_load(&parser_, &document_)) {
    const std::string what = parser_.problem ? parser_.problem : "malformed YAML";
    // libyaml's marks count from 0.
    const auto line = parser_.problem_mark.line + 1, column = parser_.problem_mark.column + 1;
    yaml_parser_delete(&parser_);
    throw InputError{source + ":" + std::to_string(line) + ":" + std::to_string(column) +
                     ": not readable as YAML: " + validUtf8(what)};
  }
}

YamlDocument::~YamlDocument() {
  yaml_document_delete(&document_);
  yaml_parser_delete(&parser_);
}

std::string scalarText(const yaml_node_t* node) {
  return {reinterpret_cast<const char*>(node->data.scalar.value), node->data.scalar.length};
}

std::string yamlPlace(const std::string& source, const yaml_mark_t& mark) {
  return source + ":" + std::to_string(mark.line + 1) + ":" + std::to_string(mark.column + 1) +
         ": ";
}

}  // namespace dustwick::sim
