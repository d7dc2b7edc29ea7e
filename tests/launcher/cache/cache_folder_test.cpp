// Names of cache folders, which old ones count as unused, and the start-up check of a folder
// against the cache index over listings made up for each case.
#include "launcher/cache/cache_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace osvari {
namespace {

// Each pair is a path and the base name expected from it: only a final ".exe" is dropped, in any
// case, and only from the part after the last backslash, so "C:\a.exe\tool" gives "tool" while a
// name that is just ".exe" is kept whole.
TEST(CacheFolderNames, TheExecutableNameWithoutItsExtension) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\apps\\tool.exe", L"tool"},   {L"C:\\apps\\Tool.EXE", L"Tool"},   {L"tool.exe", L"tool"},
      {L"C:\\apps\\tool.bin", L"tool.bin"}, {L"C:\\a.exe\\tool", L"tool"},    {L"C:\\apps\\.exe", L".exe"},
      {L"\\\\?\\C:\\x\\my app.exe", L"my app"}};
  for (const auto& [path, base] : cases) EXPECT_EQ(executable_base_name(path), base) << path.size();
  // The cache folder name is the base, a hyphen, then the id as given.
  EXPECT_EQ(cache_folder_name(L"tool", L"0123456789abcdef"), L"tool-0123456789abcdef");
}

// The base is matched without regard to case, but the part after the hyphen must be exactly 16 hex
// digits in lower case; one digit more or less, a capital digit, "_" for "-" or a longer base all
// fail.
TEST(CacheFolderNames, OnlyTheBaseAnd16LowerCaseHexDigitsMatch) {
  const std::pair<std::wstring, bool> cases[] = {
      {L"tool-0123456789abcdef", true},  {L"TOOL-0123456789abcdef", true},  {L"tool-0123456789ABCDEF", false},
      {L"tool-0123456789abcde", false},  {L"tool-0123456789abcdef0", false}, {L"tool_0123456789abcdef", false},
      {L"tools-0123456789abcdef", false}, {L"tool-keep", false},             {L"tool-", false},
      {L"other-0123456789abcdef", false}, {L"tool-0123456789abcdeg", false}};
  for (const auto& [name, matches] : cases) {
    EXPECT_EQ(is_cache_folder_name_of(name, L"tool"), matches) << std::string(name.begin(), name.end());
  }
}

TEST(CacheFolderNames, UnusedMeansOurOwnNameShapeAFolderNoLinkAndOlderThan30Days) {
  // Times are in 100-nanosecond units, so a day is 24 × 3600 × 10,000,000 = 864,000,000,000 units;
  // `now` is 20,000 such days.
  constexpr std::uint64_t day = 24ull * 3600 * 10'000'000;
  constexpr std::uint64_t now = 20'000 * day;
  const std::wstring own = L"tool-ffffffffffffffff";
  struct Case {
    DirectoryEntry entry;
    bool unused;
  };
  // Only the first case is unused: 31 days old is past the limit, 29 days or a time in the future
  // is not, and a plain file, a reparse point, the run's own folder (whatever the case of its
  // base), another base or a folder of another shape never count.
  const Case cases[] = {
      {{L"tool-0123456789abcdef", attribute_directory, 0, now - 31 * day}, true},
      {{L"tool-0123456789abcdef", attribute_directory, 0, now - 29 * day}, false},
      {{L"tool-0123456789abcdef", attribute_directory, 0, now + day}, false},
      {{L"tool-0123456789abcdef", attribute_normal, 0, now - 31 * day}, false},
      {{L"tool-0123456789abcdef", attribute_directory | attribute_reparse_point, 0, now - 31 * day}, false},
      {{own, attribute_directory, 0, now - 31 * day}, false},
      {{L"TOOL-ffffffffffffffff", attribute_directory, 0, now - 31 * day}, false},
      {{L"other-0123456789abcdef", attribute_directory, 0, now - 31 * day}, false},
      {{L"onefile_1_2", attribute_directory, 0, now - 31 * day}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_unused_cache(c.entry, L"tool", own, now), c.unused)
        << std::string(c.entry.name.begin(), c.entry.name.end()) << " " << c.entry.attributes;
  }
}

// A folder tree made up of listings; a folder without one cannot be listed.
class FakeTree {
 public:
  // Entries are appended, so a listing gives them back in the order they were added.
  void add(const std::wstring& folder, DirectoryEntry entry) { listings_[folder].push_back(std::move(entry)); }
  // operator[] makes an empty listing, so the folder lists with no entries instead of failing as a
  // folder never added does.
  void add_empty(const std::wstring& folder) { listings_[folder]; }
  // The lister holds `this`, so the tree must outlive every use of the returned FolderLister.
  FolderLister lister() {
    return [this](const std::wstring& folder, std::vector<DirectoryEntry>& entries) {
      // Counted before the lookup, so failed listings are counted too.
      ++listings_made;
      const auto found = listings_.find(folder);
      if (found == listings_.end()) return false;
      entries = found->second;
      return true;
    };
  }
  int listings_made = 0;

 private:
  std::map<std::wstring, std::vector<DirectoryEntry>> listings_;
};

// The rewrite flags in every check follow the order of these four entries.
const CacheIndex index{L"0123456789abcdef",
                       {{L"main.dll", 100}, {L"a\\one.txt", 1}, {L"a\\b\\two.txt", 2}, {L"c\\d\\three.txt", 3}}};

// Every indexed file is present at its indexed size and at cached_file_time, plus one file the
// index does not name.
FakeTree complete_tree() {
  FakeTree tree;
  tree.add(L"F", {L"main.dll", attribute_normal, 100, cached_file_time});
  tree.add(L"F", {L"a", attribute_directory});
  tree.add(L"F", {L"c", attribute_directory});
  tree.add(L"F", {L"made_by_the_application.log", attribute_normal, 5, cached_file_time});
  tree.add(L"F\\a", {L"one.txt", attribute_normal, 1, cached_file_time});
  tree.add(L"F\\a", {L"b", attribute_directory});
  tree.add(L"F\\a\\b", {L"two.txt", attribute_normal, 2, cached_file_time});
  tree.add(L"F\\c", {L"d", attribute_directory});
  tree.add(L"F\\c\\d", {L"three.txt", attribute_normal, 3, cached_file_time});
  return tree;
}

// The extra file in F is not in the index and does not stop the folder counting as complete.
TEST(CacheFolderCheck, ACompleteFolderTakesOneListingPerFolder) {
  FakeTree tree = complete_tree();
  const CacheCheck check = check_cache_folder(L"F", index, tree.lister());
  EXPECT_TRUE(check.complete());
  EXPECT_EQ(check.rewrite, (std::vector<bool>{false, false, false, false}));
  // Each of the five folders is listed once, however many entries lie below it.
  EXPECT_EQ(tree.listings_made, 5);  // F, a, a\b, c, c\d
}

// Each of the four entries is wrong in its own way: short by one byte, a folder at a file's name,
// deleted, or under a folder ("c") that is gone from F's listing.
TEST(CacheFolderCheck, MarksMissingWrongSizedAndNonFileEntries) {
  FakeTree tree;
  tree.add(L"F", {L"main.dll", attribute_normal, 99, cached_file_time});  // cut short
  tree.add(L"F", {L"a", attribute_directory});
  tree.add(L"F\\a", {L"one.txt", attribute_directory});  // a folder where a file belongs
  tree.add(L"F\\a", {L"b", attribute_directory});
  tree.add_empty(L"F\\a\\b");  // two.txt deleted; c deleted with everything in it
  const CacheCheck check = check_cache_folder(L"F", index, tree.lister());
  // Missing or wrong entries flag rewrites; they do not refuse the folder.
  EXPECT_FALSE(check.refused);
  EXPECT_FALSE(check.complete());
  EXPECT_EQ(check.rewrite, (std::vector<bool>{true, true, true, true}));
}

// At the right size, a time one second later or one unit earlier still flags the entry, while the
// entries at cached_file_time stay unflagged.
TEST(CacheFolderCheck, AFileChangedInPlaceShowsAnotherTimeAtTheSameSize) {
  FakeTree tree;
  tree.add(L"F", {L"main.dll", attribute_normal, 100, cached_file_time});
  tree.add(L"F", {L"a", attribute_directory});
  tree.add(L"F", {L"c", attribute_directory});
  tree.add(L"F\\a", {L"one.txt", attribute_normal, 1, cached_file_time + 10'000'000});  // rewritten a second later
  tree.add(L"F\\a", {L"b", attribute_directory});
  tree.add(L"F\\a\\b", {L"two.txt", attribute_normal, 2, cached_file_time - 1});
  tree.add(L"F\\c", {L"d", attribute_directory});
  tree.add(L"F\\c\\d", {L"three.txt", attribute_normal, 3, cached_file_time});
  const CacheCheck check = check_cache_folder(L"F", index, tree.lister());
  EXPECT_EQ(check.rewrite, (std::vector<bool>{false, true, true, false}));
}

// Many entries in one folder and spread over many: each listing is made once, and every entry
// is found in it (the time of the check is measured in the benchmark).
TEST(CacheFolderCheck, ThousandsOfEntriesInOneFolderAndInMany) {
  // All 5000 entries in one folder, then spread round-robin over 100 folders by i % folder_count.
  for (const std::size_t folder_count : {std::size_t{1}, std::size_t{100}}) {
    CacheIndex large{L"0123456789abcdef", {}};
    FakeTree tree;
    for (std::size_t i = 0; i < folder_count; ++i) tree.add(L"F", {L"d" + std::to_wstring(i), attribute_directory});
    for (std::size_t i = 0; i < 5000; ++i) {
      const std::wstring folder = L"d" + std::to_wstring(i % folder_count);
      const std::wstring leaf = L"file" + std::to_wstring(i) + L".txt";
      large.entries.push_back({folder + L"\\" + leaf, i});
      // Every 1000th missing, every 1000th (offset by 500) of another size.
      if (i % 1000 != 0) tree.add(L"F\\" + folder, {leaf, attribute_normal, i % 1000 == 500 ? i + 1 : i, cached_file_time});
    }
    const CacheCheck check = check_cache_folder(L"F", large, tree.lister());
    // One listing for F plus one for each d folder: 2 for one folder, 101 for a hundred.
    EXPECT_EQ(tree.listings_made, static_cast<int>(folder_count + 1));
    ASSERT_EQ(check.rewrite.size(), 5000u);
    // Flagged exactly where i % 500 == 0: i % 1000 == 0 is missing and i % 1000 == 500 is one byte
    // too large, 10 entries in all.
    for (std::size_t i = 0; i < 5000; ++i) EXPECT_EQ(check.rewrite[i], i % 500 == 0) << i;
  }
}

// A link on the way to an entry is refused; a link at an entry's name is rewritten, as any other
// entry that is not the plain file, and nothing else is.
TEST(CacheFolderCheck, RefusesALinkOnTheWayToAnEntryAndRewritesALinkAtOne) {
  struct Case {
    std::wstring linked;
    bool refused;
    std::vector<bool> rewrite;  // main.dll, a\one.txt, a\b\two.txt, c\d\three.txt
  };
  // "a" and "b" are folders on the way to entries, so linking either refuses the check; linking a
  // file flags only that file.
  const Case cases[] = {
      {L"main.dll", false, {true, false, false, false}},
      {L"a", true, {false, false, false, false}},
      {L"b", true, {false, false, false, false}},
      {L"three.txt", false, {false, false, false, true}},
  };
  for (const auto& [linked, refused, rewrite] : cases) {
    FakeTree tree;
    // Adds the reparse-point bit only to the entry named by this case's `linked`.
    const auto attributes = [&](const std::wstring& name, std::uint32_t plain) {
      return name == linked ? plain | attribute_reparse_point : plain;
    };
    tree.add(L"F", {L"main.dll", attributes(L"main.dll", attribute_normal), 100, cached_file_time});
    tree.add(L"F", {L"a", attributes(L"a", attribute_directory)});
    tree.add(L"F", {L"c", attribute_directory});
    tree.add(L"F\\a", {L"one.txt", attribute_normal, 1, cached_file_time});
    tree.add(L"F\\a", {L"b", attributes(L"b", attribute_directory)});
    tree.add(L"F\\a\\b", {L"two.txt", attribute_normal, 2, cached_file_time});
    tree.add(L"F\\c", {L"d", attribute_directory});
    tree.add(L"F\\c\\d", {L"three.txt", attributes(L"three.txt", attribute_normal), 3, cached_file_time});
    const CacheCheck check = check_cache_folder(L"F", index, tree.lister());
    EXPECT_EQ(check.refused, refused) << std::string(linked.begin(), linked.end());
    // When the check refuses, the rewrite flags are not compared.
    if (!refused) {
      EXPECT_EQ(check.rewrite, rewrite) << std::string(linked.begin(), linked.end());
    }
  }
  // A link the application made elsewhere in the folder is its own business.
  FakeTree tree = complete_tree();
  // A link that no indexed entry lies at or below is not looked at, so the tree still counts as
  // complete.
  tree.add(L"F", {L"application_link", attribute_directory | attribute_reparse_point});
  EXPECT_TRUE(check_cache_folder(L"F", index, tree.lister()).complete());
}

}  // namespace
}  // namespace osvari
