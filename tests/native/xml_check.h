#pragma once
// Reads an XML print model document back with libxml2, an independent XML parser: a document that
// is not well-formed fails the test, and the body comes back as the parser sees it.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace xmlcheck {

// One element of the body as parsed: its name, attributes in document order, and its text with
// the entity references resolved.
struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    bool operator==(const Node &o) const { return name == o.name && attributes == o.attributes && text == o.text; }
};

inline std::ostream &operator<<(std::ostream &os, const Node &n) {
    os << "<" << n.name;
    for (const auto &a : n.attributes) os << " " << a.first << "=" << a.second;
    return os << ">" << n.text;
}

inline std::string content(xmlNode *node) {
    std::unique_ptr<xmlChar, decltype(xmlFree)> text(xmlNodeGetContent(node), xmlFree);
    return text ? reinterpret_cast<const char *>(text.get()) : "";
}

// The body elements of `document` (the children of "model" after "config", "cutpaper" included).
// Adds a test failure when libxml2 reports any error or the frame is not model/config/.../cutpaper.
inline std::vector<Node> body(const std::string &document) {
    std::vector<Node> nodes;
    const std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "model.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        &xmlFreeDoc);
    if (!doc) {
        const xmlError *error = xmlGetLastError();
        ADD_FAILURE() << "not well-formed XML: " << (error && error->message ? error->message : "?") << "\n"
                      << document;
        return nodes;
    }
    xmlNode *root = xmlDocGetRootElement(doc.get());
    EXPECT_STREQ(reinterpret_cast<const char *>(root->name), "model");
    bool inBody = false;
    for (xmlNode *child = root->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const std::string name = reinterpret_cast<const char *>(child->name);
        if (!inBody) {
            EXPECT_EQ(name, "config");
            inBody = true;
            continue;
        }
        Node node{name, {}, content(child)};
        for (xmlAttr *a = child->properties; a; a = a->next)
            node.attributes.emplace_back(reinterpret_cast<const char *>(a->name), content(a->children));
        nodes.push_back(node);
    }
    EXPECT_FALSE(nodes.empty()) << "no cutpaper";
    if (!nodes.empty()) {
        EXPECT_EQ(nodes.back().name, "cutpaper");
        nodes.pop_back();
    }
    return nodes;
}

}  // namespace xmlcheck
