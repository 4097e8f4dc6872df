// SPDX-License-Identifier: MIT
// Reading a library file's headers, exports, version resource and identification line.
#include "library_file.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Bounds-checked little-endian reads over the whole file.
struct Bytes {
  std::string data;
  bool has(uint64_t off, uint64_t n) const { return off <= data.size() && n <= data.size() - off; }
  uint64_t le(uint64_t off, int n) const {
    uint64_t v = 0;
    if (!has(off, static_cast<uint64_t>(n))) return 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[off + i]);
    return v;
  }
  uint16_t u16(uint64_t off) const { return static_cast<uint16_t>(le(off, 2)); }
  uint32_t u32(uint64_t off) const { return static_cast<uint32_t>(le(off, 4)); }
  uint64_t u64(uint64_t off) const { return le(off, 8); }
  // The zero-terminated text at `off` (empty when out of bounds).
  std::string text(uint64_t off) const {
    if (off >= data.size()) return {};
    size_t end = data.find('\0', off);
    return data.substr(off, (end == std::string::npos ? data.size() : end) - off);
  }
};

// ---------------------------------------------------------------- PE

struct PeSection {
  uint32_t rva, size, raw, raw_size;
};

struct Pe {
  const Bytes& b;
  std::vector<PeSection> sections;
  // The file offset of an RVA, or 0 when no section holds it.
  uint64_t offset(uint32_t rva) const {
    for (const PeSection& s : sections) {
      uint32_t span = s.size > s.raw_size ? s.size : s.raw_size;
      if (rva >= s.rva && rva - s.rva < span && rva - s.rva < s.raw_size) return uint64_t{s.raw} + (rva - s.rva);
    }
    return 0;
  }
};

void read_pe_exports(const Pe& pe, uint32_t dir_rva, LibraryFile* out) {
  uint64_t dir = pe.offset(dir_rva);
  if (dir == 0) return;
  uint32_t count = pe.b.u32(dir + 24);
  uint64_t names = pe.offset(pe.b.u32(dir + 32));
  if (names == 0 || count > 65536) return;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t name = pe.offset(pe.b.u32(names + 4ull * i));
    if (name != 0) out->exports.push_back(pe.b.text(name));
  }
}

// The UTF-16 value that follows the key `key` in a version resource block (ASCII values only).
std::string version_string(const Bytes& b, uint64_t start, uint64_t size, const char* key) {
  std::string wide;
  for (const char* k = key; *k; ++k) wide += std::string{*k, '\0'};
  wide += std::string(2, '\0');
  const std::string block = b.data.substr(start, size);
  size_t at = block.find(wide);
  if (at == std::string::npos) return {};
  size_t v = (at + wide.size() + 3) & ~size_t{3};  // the value starts on a 32-bit boundary
  std::string value;
  for (; v + 1 < block.size(); v += 2) {
    unsigned c = static_cast<unsigned char>(block[v]) | (static_cast<unsigned char>(block[v + 1]) << 8);
    if (c == 0) break;
    value += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return value;
}

// The first entry of a resource directory whose id is `id` (any when id < 0): its offset field.
bool resource_entry(const Bytes& b, uint64_t dir, long id, uint32_t* field) {
  uint32_t named = b.u16(dir + 12), ids = b.u16(dir + 14);
  for (uint32_t i = 0; i < named + ids && i < 4096; ++i) {
    uint64_t e = dir + 16 + 8ull * i;
    uint32_t name = b.u32(e);
    if (id < 0 || (!(name & 0x80000000u) && name == static_cast<uint32_t>(id))) {
      *field = b.u32(e + 4);
      return true;
    }
  }
  return false;
}

void read_pe_version(const Pe& pe, uint32_t dir_rva, LibraryFile* out) {
  const Bytes& b = pe.b;
  uint64_t base = pe.offset(dir_rva);
  if (base == 0) return;
  uint32_t f = 0;
  if (!resource_entry(b, base, 16, &f) || !(f & 0x80000000u)) return;  // RT_VERSION
  if (!resource_entry(b, base + (f & 0x7FFFFFFFu), -1, &f) || !(f & 0x80000000u)) return;
  if (!resource_entry(b, base + (f & 0x7FFFFFFFu), -1, &f) || (f & 0x80000000u)) return;
  uint64_t entry = base + f;
  uint64_t data = pe.offset(b.u32(entry));
  uint32_t size = b.u32(entry + 4);
  if (data == 0 || !b.has(data, size)) return;
  out->file_description = version_string(b, data, size, "FileDescription");
  out->file_version = version_string(b, data, size, "FileVersion");
  out->original_filename = version_string(b, data, size, "OriginalFilename");
}

bool read_pe(const Bytes& b, LibraryFile* out) {
  uint64_t pe_at = b.u32(0x3C);
  if (!b.has(pe_at, 24) || b.data.compare(pe_at, 4, std::string("PE\0\0", 4)) != 0) return false;
  uint64_t coff = pe_at + 4;
  uint16_t sections = b.u16(coff + 2);
  uint16_t opt_size = b.u16(coff + 16);
  uint64_t opt = coff + 20;
  uint16_t magic = b.u16(opt);
  if (magic != 0x10B && magic != 0x20B) return false;
  out->format = LibraryFile::Pe;
  out->bits = magic == 0x20B ? 64 : 32;
  uint64_t dirs = opt + (magic == 0x20B ? 112 : 96);
  uint32_t dir_count = b.u32(opt + (magic == 0x20B ? 108 : 92));
  Pe pe{b, {}};
  uint64_t table = opt + opt_size;
  for (uint16_t i = 0; i < sections; ++i) {
    uint64_t s = table + 40ull * i;
    pe.sections.push_back({b.u32(s + 12), b.u32(s + 8), b.u32(s + 20), b.u32(s + 16)});
  }
  if (dir_count > 0) read_pe_exports(pe, b.u32(dirs), out);
  if (dir_count > 2) read_pe_version(pe, b.u32(dirs + 16), out);
  return true;
}

// ---------------------------------------------------------------- ELF

bool read_elf(const Bytes& b, LibraryFile* out) {
  if (!b.has(0, 64) || b.data[5] != 1) return false;  // little-endian only
  bool is64 = b.data[4] == 2;
  out->format = LibraryFile::Elf;
  out->bits = is64 ? 64 : 32;
  uint64_t shoff = is64 ? b.u64(0x28) : b.u32(0x20);
  uint16_t shentsize = b.u16(is64 ? 0x3A : 0x2E);
  uint16_t shnum = b.u16(is64 ? 0x3C : 0x30);
  auto section = [&](uint32_t i, uint32_t* type, uint64_t* off, uint64_t* size, uint32_t* link) {
    uint64_t s = shoff + uint64_t{shentsize} * i;
    *type = b.u32(s + 4);
    *off = is64 ? b.u64(s + 0x18) : b.u32(s + 0x10);
    *size = is64 ? b.u64(s + 0x20) : b.u32(s + 0x14);
    *link = b.u32(s + (is64 ? 0x28 : 0x18));
  };
  for (uint32_t i = 0; i < shnum; ++i) {
    uint32_t type, link, strtype, strlink;
    uint64_t off, size, stroff, strsize;
    section(i, &type, &off, &size, &link);
    if (type != 11) continue;  // SHT_DYNSYM
    section(link, &strtype, &stroff, &strsize, &strlink);
    const uint64_t entsize = is64 ? 24 : 16;
    for (uint64_t s = off + entsize; s + entsize <= off + size && b.has(s, entsize); s += entsize) {
      uint32_t name = b.u32(s);
      unsigned info = static_cast<unsigned char>(b.data[s + (is64 ? 4 : 12)]);
      uint16_t shndx = b.u16(s + (is64 ? 6 : 14));
      bool global = (info >> 4) == 1 || (info >> 4) == 2;
      if (global && (info & 0xF) == 2 && shndx != 0 && name < strsize) out->exports.push_back(b.text(stroff + name));
    }
  }
  return true;
}

// The text between `open` and the next ']' in `s`.
std::string field(const std::string& s, const char* open) {
  size_t at = s.find(open);
  if (at == std::string::npos) return {};
  at += std::strlen(open);
  size_t end = s.find(']', at);
  return end == std::string::npos ? std::string() : s.substr(at, end - at);
}

void read_ident(const Bytes& b, LibraryFile* out) {
  size_t at = b.data.find("@(#)TOLVEX ");
  if (at == std::string::npos) return;
  out->ident = b.text(at + 4);
  size_t build = out->ident.find(" BuildDate[");
  out->version = out->ident.substr(0, build);
  out->build = field(out->ident, "BuildDate[");
  out->ident_bits = field(out->ident, "Bits[");
  out->convention = field(out->ident, "Call[");
}

}  // namespace

bool read_library_file(const char* path, LibraryFile* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "não foi possível abrir o arquivo";
    return false;
  }
  Bytes b;
  b.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  bool ok = false;
  if (b.data.compare(0, 2, "MZ") == 0) {
    ok = read_pe(b, out);
  } else if (b.data.compare(0, 4,
                            "\x7F"
                            "ELF") == 0) {
    ok = read_elf(b, out);
  }
  if (!ok) {
    *error = "não é uma DLL do Windows (PE) nem uma biblioteca ELF";
    return false;
  }
  read_ident(b, out);
  return true;
}
