#pragma once

#include <yaml.h>

#include <string>
#include <string_view>

namespace dustwick::sim {

// A YAML text loaded whole by libyaml, for the small files beside a map (an occupancy grid's
// metadata, a map's rooms). Bad YAML throws InputError "SOURCE:LINE:COLUMN: not readable as YAML:
// what libyaml says". Only the files under sim/maps/ that read YAML include this, with libyaml's
// header.
class YamlDocument {
 public:
  YamlDocument(std::string_view text, const std::string& source);
  ~YamlDocument();
  YamlDocument(const YamlDocument&) = delete;
  YamlDocument& operator=(const YamlDocument&) = delete;

  yaml_node_t* root() { return yaml_document_get_root_node(&document_); }
  yaml_node_t* node(int id) { return yaml_document_get_node(&document_, id); }

 private:
  yaml_parser_t parser_{};
  yaml_document_t document_{};
};

// A scalar node's text, as written.
std::string scalarText(const yaml_node_t* node);

// "SOURCE:LINE:COLUMN: " for a place in the file, lines and columns counted from 1.
std::string yamlPlace(const std::string& source, const yaml_mark_t& mark);

}  // namespace dustwick::sim
