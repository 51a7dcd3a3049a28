// "list-bundles" on archives made with the archiver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "test_support.h"

using namespace elfscope_test;

TEST(ListBundles, TreesOfSeriesVariantAndVersion) {
    TempDir dir;
    std::vector<std::string> members = {"v2.1.0_typical_birche.asm", "v2.0.0_typical_birche.asm",
                                        "v2.1.0_mass_conn_birche.asm", "v1.0.0_mini_aldere.asm",
                                        "typical_birche.asm",        "v3.0.0_typical_birche.txt"};
    // Members follow version_variant_series.asm. The ones without a version, or not ending in
    // .asm, must not appear in the tree, and a variant such as "mass_conn" may itself contain an
    // underscore.
    for (const std::string& m : members) write_file(dir / m, "x\n");
    // A database name with a space and '&' shows the path reaches the archiver unchanged.
    write_bundle_archive(dir.path(), "bundles & more.db", members);

    RunResult r = run_elfscope({"list-bundles", "-db", dir / "bundles & more.db"});
    EXPECT_EQ(r.exit_code, 0);
    // Series, variants and versions come out sorted, e.g. aldere before birche and v2.0.0 before
    // v2.1.0.
    EXPECT_EQ(r.out,
              "aldere\n"
              "    ├──── mini\n"
              "    │        ├──── v1.0.0\n"
              "    │        └─────────────────────────\n"
              "    └─────────────────────────────────────────────\n"
              "birche\n"
              "    ├──── mass_conn\n"
              "    │        ├──── v2.1.0\n"
              "    │        └─────────────────────────\n"
              "    ├──── typical\n"
              "    │        ├──── v2.0.0\n"
              "    │        ├──── v2.1.0\n"
              "    │        └─────────────────────────\n"
              "    └─────────────────────────────────────────────\n");
}

TEST(ListBundles, NothingWhenTheArchiveCannotBeRead) {
    RunResult r = run_elfscope({"list-bundles", "-db", "/nonexistent/database.db"});
    EXPECT_EQ(r.exit_code, 253);
    EXPECT_EQ(r.out.rfind("[\033[31;1mERR \033[0m] bundle database /nonexistent/database.db does not exist (-db "
                          "names the database)\n[\033[31;1mERR \033[0m] nothing\nUsage of list-bundles:",
                          0),
              0u)
        << r.out;

    TempDir dir;
    write_file(dir / "database.db", "not an archive\n");
    // Without -db, database.db in the working directory is used. Because it is not an archive, the
    // archiver fails.
    r = run_elfscope({"list-bundles"}, dir.path());
    EXPECT_EQ(r.exit_code, 253);
    EXPECT_NE(r.out.find("`db` failed with exit status"), std::string::npos);
    EXPECT_NE(r.out.find("[\033[31;1mERR \033[0m] nothing\n"), std::string::npos);
}

TEST(ListBundles, ReadableArchiveWithoutBundlesSaysNothingAndSucceeds) {
    TempDir dir;
    write_file(dir / "notes.txt", "x\n");
    write_bundle_archive(dir.path(), "other.db", {"notes.txt"});
    RunResult r = run_elfscope({"list-bundles", "-db", dir / "other.db"});
    EXPECT_EQ(r.exit_code, 0);
    // An archive that is readable but holds no bundles prints the "nothing" error yet still exits
    // 0.
    EXPECT_EQ(r.out, "[\033[31;1mERR \033[0m] nothing\n");
}

TEST(ListBundles, AListingWithoutEndIsCutOff) {
    // An archiver that lists the same bundle without end (a broken wrapper, say).
    TempDir bin;
    // The fake archiver prints endless lines of 960 zeros followed by a bundle name.
    write_file(bin / "db", "#!/bin/sh\nexec yes \"$(printf '%0960d' 0) v1.0.0_typical_birche.asm\"\n");
    // The script needs execute permission before PATH lookup can run it.
    std::filesystem::permissions(bin / "db", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    // bin goes first on PATH, so "db" resolves to the fake.
    PathOverride path(bin.path() + ":" + std::getenv("PATH"));
    write_file(bin / "database.db", "x\n");
    // The run gets a limit of 60 and must stop reading by itself, at 16 MiB of listing, rather
    // than hit that limit.
    RunResult r = run_elfscope_input({"list-bundles", "-db", bin / "database.db"}, "", 60);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 253);
    EXPECT_EQ(r.out.rfind("[\033[31;1mERR \033[0m] `db` printed more than 16 MiB listing " + bin / "database.db" +
                              ", far more than any bundle database holds: not read further\nUsage of list-bundles:\n",
                          0),
              0u)
        << r.out.substr(0, 2000);
}
