// Snippet pages: example code per peripheral, read from the snippets folder
// with "#include" and "#replace" lines, poured into "template.html".
#include <cctype>
#include <fstream>
#include <sstream>

#include "app_messages.h"
#include "chip.h"
#include "chip_models.h"
#include "launcher.h"
#include "peripheral.h"
#include "text_util.h"

void CChip::LoadSnippet(const std::string& peripheralName, std::vector<std::string>& lines)
{
    snippetReplacements.clear();
    snippetInstance = -1;
    int family = Family();
    std::string familyName = family >= 0 ? family_names[family] : "";
    std::string base = to_lower(familyName + "-" + peripheralName);
    size_t i = base.size();
    while (i > 0 && isdigit((unsigned char)base[i - 1])) i--;
    if (i > 0) {
        snippetInstance = parse_c_int(base.substr(i));
        base.resize(i);
    }
    ReadSnippet(base + ".md", lines);
}

void CChip::ReadSnippet(const std::string& fileName, std::vector<std::string>& lines, int depth)
{
    if (depth > kSnippetIncludeLimit) {
        show_error("Snippet \"%s\": #include nested more than %d levels deep (a file includes itself?)",
                   fileName.c_str(), kSnippetIncludeLimit);
        return;
    }
    std::ifstream in(snippetsDir + "/" + fileName);
    if (!in) return;
    std::string line;
    while (std::getline(in, line)) {
        // Files written on Windows end their lines in CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("#include ", 0) == 0) {
            ReadSnippet(trim(line.substr(9)), lines, depth + 1);
        } else if (line.rfind("#replace ", 0) == 0) {
            std::string rest = trim(line.substr(9));
            size_t sp = rest.find(' ');
            if (sp == std::string::npos) continue;
            std::string key = trim(rest.substr(0, sp));
            std::string value = replace_all(trim(rest.substr(sp + 1)), "{n}", str_format("%d", snippetInstance));
            snippetReplacements.emplace_back(key, value);
        } else {
            for (const auto& [key, value] : snippetReplacements) line = replace_all(line, key, value);
            lines.push_back(line);
        }
    }
}

std::string CChip::WriteSnippetPage(CPeripheral* p)
{
    if (!p) return {};
    snippetSubject = p->name;
    std::vector<std::string> lines;
    LoadSnippet(snippetSubject, lines);
    std::string templatePath = snippetsDir + "/template.html";
    std::ifstream in(templatePath, std::ios::binary);
    if (!in) {
        show_error("failed to open file\n%s", templatePath.c_str());
        return {};
    }
    std::stringstream page;
    page << in.rdbuf();
    std::string html = replace_all(page.str(), "{{CONTENTS}}", join(lines, "\n"));
    std::string pagePath = snippetsDir + "/temp.html";
    // The old page is removed first, so a failed write never leaves it to be opened.
    std::remove(pagePath.c_str());
    std::ofstream out(pagePath, std::ios::binary);
    out << html;
    out.close();
    if (!out) {
        std::remove(pagePath.c_str());
        show_error("Cannot write the snippet page\n%s", pagePath.c_str());
        return {};
    }
    return pagePath;
}

void CChip::ShowReport(CPeripheral* p)
{
    std::string page = WriteSnippetPage(p);
    if (page.empty()) return;
    // Without a desktop opener, or with one that fails (one that finds no
    // browser), nothing would show: say where the page is.
    auto failed = [page](const std::string& how) {
        show_error("The snippet page was written to\n%s\nbut the program that should show it failed (%s).",
                   page.c_str(), how.c_str());
    };
    if (!open_document(page, failed))
        show_error("The snippet page was written to\n%s\nbut no program could be started to show it.", page.c_str());
}
