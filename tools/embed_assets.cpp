// Build-time generator of the embedded interface. Reads every file under the interface folder,
// compresses each with Brotli into one blob, computes the SHA-256 digests that the
// content-security policy lists, and writes a C++ table that points into the blob (pulled into
// the program with .incbin, so large files cost no compile time).
//
//   embed_assets <interface dir> <out.cpp> <out.blob> <symbol prefix>
//
// With --text it embeds one small text file of the program's own (the page bridge's script) as
// it is, answered by a function `std::string_view NAME()` (NAME qualified, as shell::bridge_script):
//
//   embed_assets --text <file> <out.cpp> <qualified function name>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + path.string());
  return s.str();
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string content_type(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/plain; charset=utf-8"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".xls", "application/vnd.ms-excel"},
  };
  std::string ext = lower(path.extension().string());
  if (ext.empty()) return "text/plain; charset=utf-8";  // notes such as brand/README
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

bool is_script(const fs::path& path) {
  std::string ext = lower(path.extension().string());
  return ext == ".js" || ext == ".mjs";
}

bool is_html(const fs::path& path) {
  std::string ext = lower(path.extension().string());
  return ext == ".html" || ext == ".htm";
}

std::string base64(const unsigned char* data, size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(static_cast<size_t>(written));
  return out;
}

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("sha256 failed");
  }
  return "'sha256-" + base64(digest, length) + "'";
}

// The bodies of a page's inline scripts (script elements without a src attribute).
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  std::string low = lower(html);
  size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    size_t tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string tag = low.substr(pos, tag_end - pos);
    size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    bool has_src = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                   tag.find("\nsrc=") != std::string::npos;
    if (!has_src) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return scripts;
}

std::string compress(const std::string& bytes) {
  // The largest quality for text; big binaries (icons) compress barely better and cost seconds.
  int quality = bytes.size() > (1u << 20) ? 9 : BROTLI_MAX_QUALITY;
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli failed");
  }
  out.resize(size);
  return out;
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct Entry {
  std::string key;
  std::string type;
  size_t offset = 0;
  size_t size = 0;
  std::vector<std::string> inline_digests;
};

// The --text mode: `file` as one string literal behind the function `qualified`.
void embed_text(const fs::path& file, const fs::path& out_cpp, const std::string& qualified) {
  const std::size_t split = qualified.rfind("::");
  if (split == std::string::npos || split == 0 || split + 2 >= qualified.size()) {
    throw std::runtime_error("the function name must be qualified: " + qualified);
  }
  const std::string bytes = read_file(file);
  std::ostringstream c;
  c << "// Generated by embed_assets from " << file.filename().string() << ". Do not edit.\n"
    << "#include <string_view>\n\n"
    << "namespace " << qualified.substr(0, split) << " {\n\n"
    << "std::string_view " << qualified.substr(split + 2) << "() {\n"
    << "  static constexpr char kText[] = " << cpp_string(bytes) << ";\n"
    << "  return {kText, sizeof kText - 1};\n"
    << "}\n\n"
    << "}  // namespace " << qualified.substr(0, split) << "\n";
  std::ofstream o(out_cpp, std::ios::trunc);
  o << c.str();
  if (!o) throw std::runtime_error("cannot write " + out_cpp.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--text") {
    try {
      embed_text(argv[2], argv[3], argv[4]);
    } catch (const std::exception& e) {
      std::cerr << "embed_assets: " << e.what() << "\n";
      return 1;
    }
    return 0;
  }
  if (argc != 5) {
    std::cerr << "usage: embed_assets <dir> <out.cpp> <out.blob> <prefix>\n"
                 "       embed_assets --text <file> <out.cpp> <qualified function name>\n";
    return 2;
  }
  try {
    const fs::path dir = argv[1];
    const fs::path out_cpp = argv[2];
    const fs::path out_blob = argv[3];
    const std::string prefix = argv[4];

    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(dir)) {
      if (item.is_regular_file()) files.push_back(item.path());
    }
    std::vector<std::pair<std::string, fs::path>> keyed;
    for (const auto& file : files) {
      keyed.emplace_back("/" + fs::relative(file, dir).generic_string(), file);
    }
    std::sort(keyed.begin(), keyed.end());

    std::string blob;
    std::vector<Entry> entries;
    std::vector<std::string> script_digests;
    for (const auto& [key, file] : keyed) {
      std::string bytes = read_file(file);
      Entry e;
      e.key = key;
      e.type = content_type(file);
      std::string packed = compress(bytes);
      e.offset = blob.size();
      e.size = packed.size();
      blob += packed;
      if (is_script(file)) script_digests.push_back(sha256_source(bytes));
      if (is_html(file)) {
        for (const auto& script : inline_scripts(bytes)) e.inline_digests.push_back(sha256_source(script));
      }
      entries.push_back(std::move(e));
    }

    {
      std::ofstream b(out_blob, std::ios::binary | std::ios::trunc);
      b.write(blob.data(), static_cast<std::streamsize>(blob.size()));
      if (!b) throw std::runtime_error("cannot write " + out_blob.string());
    }

    std::ostringstream c;
    const std::string blob_symbol = prefix + "_blob";
    const std::string blob_path = fs::absolute(out_blob).string();
    if (blob_path.find_first_of("\"\\\n") != std::string::npos) {
      throw std::runtime_error("the build directory's path cannot hold quotes or backslashes");
    }
    c << "// Generated by embed_assets from the interface folder. Do not edit.\n"
      << "#include \"app/assets.hpp\"\n\n"
      << "__asm__(\".section .rodata\\n.balign 16\\n.global " << blob_symbol << "\\n" << blob_symbol
      << ":\\n.incbin \\\"" << blob_path << "\\\"\\n.byte 0\\n.previous\\n\");\n"
      << "extern \"C\" const unsigned char " << blob_symbol << "[];\n\n"
      << "namespace {\n\n";
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].inline_digests.empty()) continue;
      c << "constexpr std::string_view kInline" << i << "[] = {";
      for (const auto& d : entries[i].inline_digests) c << cpp_string(d) << ", ";
      c << "};\n";
    }
    if (!script_digests.empty()) {
      c << "constexpr std::string_view kScriptDigests[] = {";
      for (const auto& d : script_digests) c << "\n    " << cpp_string(d) << ",";
      c << "};\n";
    }
    c << "const assets::Asset kAssets[] = {\n";
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      c << "    {" << cpp_string(e.key) << ", " << cpp_string(e.type) << ", " << blob_symbol << " + "
        << e.offset << ", " << e.size << ", "
        << (e.inline_digests.empty() ? std::string("{}") : "kInline" + std::to_string(i)) << "},\n";
    }
    c << "};\n\n}  // namespace\n\n"
      << "const assets::Table& assets::embedded() {\n"
      << "  static const assets::Table table{kAssets, "
      << (script_digests.empty() ? "{}" : "kScriptDigests") << "};\n"
      << "  return table;\n}\n";

    std::ofstream o(out_cpp, std::ios::trunc);
    o << c.str();
    if (!o) throw std::runtime_error("cannot write " + out_cpp.string());
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
