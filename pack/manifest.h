// The packing manifest (TOML): what goes into a package, already checked and
// converted to the package's form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vornpack {

struct ManifestFile {
  std::string source;       // host path of the file's contents
  std::string description;  // CP850: name "!" kind object-title, without the zero
  std::string name;         // UTF-8, for messages
  char kind = 'P';
  uint32_t timeStamp = 0;  // seconds since 1970-01-01 00:00 UTC
};

struct Manifest {
  std::string path;               // the manifest's own path, for messages
  std::string titlePayload;       // CP850, with its zero byte
  std::string introPayload;       // CP850, CR LF lines, Ctrl-Z CR LF at the end
  std::string licencePayload;     // the same
  std::string licenceField;       // "licence ('LICENCE.TXT')", for messages
  std::string licencePath;        // host path of the licence's file
  std::string defaultDirPayload;  // CP850, with its zero byte
  std::vector<ManifestFile> files;
};

// Reads and checks the manifest at `path`. Returns false with one message a
// problem in `errors`, each naming the manifest, the field and what is wrong.
bool LoadManifest(const std::string& path, Manifest& manifest, std::vector<std::string>& errors);

}  // namespace vornpack
