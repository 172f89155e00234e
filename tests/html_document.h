#pragma once

// A page read back the way a browser reads it: the HTML5 parsing algorithm (Gumbo), then
// plain look-ups on the tree that the tests of the web page need.
#include <gumbo.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tambrix::test {

class HtmlDocument {
public:
    // The tree points into the text, so the document keeps its own copy.
    explicit HtmlDocument(std::string_view html)
        : html_(html), output_(gumbo_parse_with_options(&kGumboDefaultOptions, html_.data(), html_.size())) {}
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;
    ~HtmlDocument() { gumbo_destroy_output(&kGumboDefaultOptions, output_); }

    [[nodiscard]] const GumboNode* root() const { return output_->root; }
    // What the parser had to repair: a page that is well formed has none.
    [[nodiscard]] unsigned errors() const { return output_->errors.length; }

private:
    std::string html_;
    GumboOutput* output_;
};

inline std::vector<const GumboNode*> children(const GumboNode* node) {
    std::vector<const GumboNode*> list;
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
        for (unsigned i = 0; i < node->v.element.children.length; ++i) {
            list.push_back(static_cast<const GumboNode*>(node->v.element.children.data[i]));
        }
    }
    return list;
}

// The element's name; for one the parser has no name of its own for (SVG's shapes), the name
// as the source spells it, in lower case.
inline std::string tag_of(const GumboNode* node) {
    if (node->type != GUMBO_NODE_ELEMENT) {
        return "";
    }
    if (node->v.element.tag != GUMBO_TAG_UNKNOWN) {
        return gumbo_normalized_tagname(node->v.element.tag);
    }
    const GumboStringPiece& original = node->v.element.original_tag;
    std::string name(original.data == nullptr ? "" : std::string_view(original.data, original.length));
    if (!name.starts_with('<')) {
        return "";
    }
    name = name.substr(1, name.find_first_of(" \t\n/>", 1) - 1);
    for (char& c : name) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return name;
}

// Every element under `node` (itself included), in document order.
inline void each_element(const GumboNode* node, const std::function<void(const GumboNode*)>& visit) {
    if (node->type != GUMBO_NODE_ELEMENT) {
        return;
    }
    visit(node);
    for (const GumboNode* child : children(node)) {
        each_element(child, visit);
    }
}

inline std::vector<const GumboNode*> elements(const GumboNode* node, std::string_view tag) {
    std::vector<const GumboNode*> found;
    each_element(node, [&](const GumboNode* element) {
        if (tag_of(element) == tag) {
            found.push_back(element);
        }
    });
    return found;
}

// The text a reader gets from the node: every text under it, references resolved.
inline std::string text_of(const GumboNode* node) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
        return node->v.text.text;
    }
    std::string text;
    for (const GumboNode* child : children(node)) {
        text += text_of(child);
    }
    return text;
}

inline std::map<std::string, std::string> attributes(const GumboNode* node) {
    std::map<std::string, std::string> found;
    if (node->type == GUMBO_NODE_ELEMENT) {
        for (unsigned i = 0; i < node->v.element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(node->v.element.attributes.data[i]);
            found[attribute->name] = attribute->value;
        }
    }
    return found;
}

// The page as a list of its elements and their attribute names: what a header word must
// never change.
inline std::vector<std::string> shape(const GumboNode* root) {
    std::vector<std::string> found;
    each_element(root, [&](const GumboNode* element) {
        std::string entry = tag_of(element);
        for (const auto& [name, value] : attributes(element)) {
            entry += " " + name;
        }
        found.push_back(entry);
    });
    return found;
}

// One row of a table: the row's header cell, its count, its share, and its bar's width in
// thousandths of the panel's largest count ("-" for a table without bars).
struct ChartRow {
    std::string label;
    std::string count;
    std::string share;
    std::string bar = "-";
    bool operator==(const ChartRow&) const = default;
};

inline void PrintTo(const ChartRow& row, std::ostream* out) {
    *out << "{" << row.label << ", " << row.count << ", " << row.share << ", bar " << row.bar << "}";
}

// The tables whose caption is `caption`.
inline std::vector<const GumboNode*> tables_captioned(const GumboNode* root, std::string_view caption) {
    std::vector<const GumboNode*> found;
    for (const GumboNode* table : elements(root, "table")) {
        const std::vector<const GumboNode*> captions = elements(table, "caption");
        if (captions.size() == 1 && text_of(captions.front()) == caption) {
            found.push_back(table);
        }
    }
    return found;
}

inline std::vector<ChartRow> rows_of(const GumboNode* table, std::string_view part) {
    std::vector<ChartRow> rows;
    for (const GumboNode* body : elements(table, part)) {
        for (const GumboNode* row : elements(body, "tr")) {
            const std::vector<const GumboNode*> headers = elements(row, "th");
            const std::vector<const GumboNode*> cells = elements(row, "td");
            const std::vector<const GumboNode*> rects = elements(row, "rect");
            rows.push_back({headers.size() == 1 ? text_of(headers[0]) : "?", cells.empty() ? "?" : text_of(cells[0]),
                            cells.size() < 2 ? "?" : text_of(cells[1]),
                            rects.size() == 1 ? attributes(rects[0])["width"] : (cells.size() > 2 ? "?" : "-")});
        }
    }
    return rows;
}

// The one table whose caption is `caption`, row by row; empty when there is none.
inline std::vector<ChartRow> chart_rows(const GumboNode* root, std::string_view caption) {
    const std::vector<const GumboNode*> tables = tables_captioned(root, caption);
    return tables.size() == 1 ? rows_of(tables.front(), "tbody") : std::vector<ChartRow>{};
}

// Its total row, or a row of "?" where it has none.
inline ChartRow total_row(const GumboNode* root, std::string_view caption) {
    const std::vector<const GumboNode*> tables = tables_captioned(root, caption);
    const std::vector<ChartRow> rows = tables.size() == 1 ? rows_of(tables.front(), "tfoot") : std::vector<ChartRow>{};
    return rows.size() == 1 ? rows.front() : ChartRow{"?", "?", "?", "?"};
}

}  // namespace tambrix::test
