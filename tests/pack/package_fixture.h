/*
 * Builds tar archives in memory for the package tests. RawArchive writes any list of RawEntry
 * values, including hard links, symbolic links, FIFOs and devices, through libarchive into a
 * QByteArray. SmallPackage supplies a three-file package with a manifest and a signature by a key
 * made when the instance is made. Tests take SmallPackage::Entries, alter, reorder or drop
 * entries, then pass the list to RawArchive; Bytes does both steps for the unaltered package.
 * Trusting returns a policy whose only key is that same key, so one instance, or a copy of it,
 * must both sign and be trusted.
 */
#pragma once
// A small package made in memory, signed by a key of its own, and tar archives of any entries,
// links, FIFOs and devices included, written with libarchive as a hostile packer would.

#include <archive.h>
#include <archive_entry.h>

#include <QByteArray>

#include <memory>
#include <string>
#include <vector>

#include "pack/manifest.h"
#include "pack/minisign.h"
#include "pack/packagearchive.h"
#include "pack/packagereader.h"

// One archive entry as the tests want it written. The defaults make a plain regular file, so a
// braced pair such as {"name", bytes} is enough for ordinary files.
struct RawEntry {
  RawEntry(std::string name_, QByteArray bytes_, unsigned type_ = AE_IFREG,
           std::string hardlink_ = {}, std::string symlink_ = {})
      : name(std::move(name_)),
        bytes(std::move(bytes_)),
        type(type_),
        hardlink(std::move(hardlink_)),
        symlink(std::move(symlink_)) {}

  std::string name;
  QByteArray bytes;
  unsigned type = AE_IFREG;
  std::string hardlink;  // a hard link to this name when not empty
  std::string symlink;   // for AE_IFLNK
};

// Write callback for archive_write_open2. The client data is the QByteArray handed to RawArchive.
// Returning the full length tells libarchive that every byte was taken.
inline la_ssize_t AppendToByteArray(struct archive*, void* data, const void* buffer,
                                    size_t length) {
  static_cast<QByteArray*>(data)->append(static_cast<const char*>(buffer),
                                         static_cast<qsizetype>(length));
  return static_cast<la_ssize_t>(length);
}

// Entries are written in the given order, each with permission 0644. Only a regular entry without
// a hard link carries data; every other entry gets size 0 and no data block, so link and device
// entries hold no bytes.
inline QByteArray RawArchive(const std::vector<RawEntry>& entries) {
  QByteArray out;
  struct archive* archive = archive_write_new();
  archive_write_set_format_pax_restricted(archive);
  // The output is not padded out to a whole block, so the archive ends at tar's end-of-archive
  // marker; the truncation test counts back from that end.
  archive_write_set_bytes_in_last_block(archive, 1);
  archive_write_open2(archive, &out, nullptr, AppendToByteArray, nullptr, nullptr);
  for (const RawEntry& raw : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, raw.name.c_str());
    archive_entry_set_filetype(entry, raw.type);
    archive_entry_set_perm(entry, 0644);
    if (!raw.hardlink.empty()) archive_entry_set_hardlink(entry, raw.hardlink.c_str());
    if (!raw.symlink.empty()) archive_entry_set_symlink(entry, raw.symlink.c_str());
    if (raw.type == AE_IFCHR) archive_entry_set_rdev(entry, 0x0103);  // /dev/null's
    // The size in the header must equal the bytes written at the next step; for hard links and
    // non-regular entries both are zero.
    archive_entry_set_size(entry, raw.type == AE_IFREG && raw.hardlink.empty() ? raw.bytes.size() : 0);
    archive_write_header(archive, entry);
    if (raw.type == AE_IFREG && raw.hardlink.empty()) {
      archive_write_data(archive, raw.bytes.constData(), static_cast<size_t>(raw.bytes.size()));
    }
    archive_entry_free(entry);
  }
  archive_write_close(archive);
  archive_write_free(archive);
  return out;
}

// script.ini and two data files, listed in a manifest and signed by `key`.
struct SmallPackage {
  // Each SmallPackage makes its own key; a copy shares it, so a copied instance signs with the key
  // its original trusts.
  MinisignSecretKey key = GenerateSecretKey();
  std::vector<RawEntry> files{
      {"script.ini", "SYN\r\nPB boot.hex\r\nP4 fw/prom1.svf\r\nFI\r\n"},
      {"boot.hex", ":0400000001020304F2\r\n:00000001FF\r\n"},
      {"fw/prom1.svf", "SIR 8 TDI (FE);\r\n"},
  };
  std::string release = "2.4.1";
  std::string trustedComment = "release: 2.4.1";

  // The manifest lists one DescribeFile result per file, in the order of files, and names
  // script.ini as its script.
  Manifest MakeManifest() const {
    Manifest manifest;
    manifest.release = release;
    manifest.created = "2026-12-18T09:30:00Z";
    manifest.script = "script.ini";
    for (const RawEntry& file : files) manifest.files.push_back(DescribeFile(file.name, file.bytes));
    return manifest;
  }
  QByteArray SignatureOf(const QByteArray& manifest) const {
    return SignatureFile(Sign(key, manifest, trustedComment));
  }
  // The entries of the package: the manifest, the files, the signature of the manifest.
  std::vector<RawEntry> Entries(const QByteArray& manifest, bool signed_ = true) const {
    // Layout the tests index into: 0 manifest.json, 1 script.ini, 2 boot.hex, 3 fw/prom1.svf, 4
    // manifest.json.minisig when signed.
    std::vector<RawEntry> entries{{"manifest.json", manifest}};
    entries.insert(entries.end(), files.begin(), files.end());
    // The signature is made over exactly the manifest bytes given. A test that passes altered JSON
    // therefore still gets a signature that matches it.
    if (signed_) entries.push_back({"manifest.json.minisig", SignatureOf(manifest)});
    return entries;
  }
  std::vector<RawEntry> Entries(bool signed_ = true) const {
    return Entries(ManifestJson(MakeManifest()), signed_);
  }
  QByteArray Bytes(bool signed_ = true) const { return RawArchive(Entries(signed_)); }

  TrustPolicy Trusting() const {
    TrustPolicy policy;
    // Only this instance's public key is trusted; allowUnsigned and limits keep the TrustPolicy
    // defaults.
    policy.keys = {key.PublicKey()};
    return policy;
  }
};
