# Doxygen's input filter for the public headers: reads their plain comments as documentation,
# so that the headers keep the house style and Doxygen still sees every comment.
#
#   - The comment at the top of a file documents the file.
#   - A comment block ("//" lines, or one "/* */" block) directly above a declaration documents
#     it; a block followed by a blank line is left alone, and so are section lines such as
#     "// ---- Moves ----".
#   - A comment after a declaration, a member or an enumerator ("x;  // ...") documents it, and
#     so does a comment line aligned under it that continues it.
#   - The comment text is plain prose: the characters that Doxygen would read as markup
#     (\ @ < > & # %) are escaped.
# Lines are neither added nor removed, so Doxygen's line numbers are the header's own.
# Usage: awk -f DoxygenFilter.awk HEADER   (Doxygen's INPUT_FILTER)

# The comment text with Doxygen's markup characters escaped, outside double quotes (which
# Doxygen shows as they are written).
function plain(text,    out, piece, at) {
    out = ""
    while ((at = index(text, "\"")) > 0) {
        piece = substr(text, 1, at - 1)
        out = out (quoted ? piece : escape(piece)) "\""
        quoted = !quoted
        text = substr(text, at + 1)
    }
    return out (quoted ? text : escape(text))
}

function escape(text) {
    gsub(/\\/, "\\\\", text)
    gsub(/[@<>&#%]/, "\\\\&", text)
    return text
}

# The column of the first "//" or "/*" of `line` outside string and character literals, or 0.
function comment_start(line,    i, c, quote, n) {
    quote = ""
    n = length(line)
    for (i = 1; i < n; ++i) {
        c = substr(line, i, 1)
        if (quote != "") {
            if (c == "\\") ++i
            else if (c == quote) quote = ""
        } else if (c == "\"" || c == "'") {
            quote = c
        } else if (c == "/" && (substr(line, i + 1, 1) == "/" || substr(line, i + 1, 1) == "*")) {
            return i
        }
    }
    return 0
}

# A "//" line of a comment block as documentation ("///"), unless it is a section line.
function doc_line(line,    at) {
    if (line ~ /^[ \t]*\/\/[ \t]*----/ || line ~ /^[ \t]*\/\/[\/!]/) return line
    at = index(line, "//")
    return substr(line, 1, at + 1) "/" plain(substr(line, at + 2))
}

# Writes the pending comment block: as documentation when `document` is set (with `file`, as the
# file's), otherwise unchanged.
function flush(document, file,    i, line) {
    # A block that is written for Doxygen already stays as it is.
    if (cstyle && block[1] ~ /^[ \t]*\/\*[*!]/) document = 0
    quoted = 0
    for (i = 1; i <= pending; ++i) {
        line = block[i]
        if (document && cstyle) {
            line = plain(line)
            if (i == 1) sub(/\/\*/, "/**", line)
            if (i == pending && file) sub(/\*\/[ \t]*$/, "\\file */", line)
        } else if (document) {
            line = doc_line(line)
            if (i == pending && file) line = line " \\file"
        }
        print line
    }
    pending = 0
    cstyle = 0
}

# A code line with its trailing comment as documentation of what precedes it. Sets
# trailing_column to the comment's column (0 without one).
function trailing(line,    at, code, rest) {
    trailing_column = 0
    at = comment_start(line)
    if (at == 0) return line
    code = substr(line, 1, at - 1)
    rest = substr(line, at)
    # Not after a closing brace, an opening one or a directive other than #define.
    if (code ~ /^[ \t]*$/ || code ~ /^[ \t]*}/ || code ~ /{[ \t]*$/) return line
    if (code ~ /^[ \t]*#/ && code !~ /^[ \t]*#[ \t]*define/) return line
    if (rest ~ /^\/\/\//) return line
    quoted = 0
    if (rest ~ /^\/\//) {
        trailing_column = at
        return code "///<" plain(substr(rest, 3))
    }
    # "/* ... */" on the same line.
    if (rest ~ /^\/\*[^*].*\*\/[ \t]*$/) return code "/**<" plain(substr(rest, 3))
    return line
}

BEGIN { pending = 0; cstyle = 0; in_block = 0; seen_code = 0; first_block = 0; trailing_column = 0 }

{
    line = $0
    if (in_block) {
        block[++pending] = line
        if (line ~ /\*\//) in_block = 0
        next
    }
    # A comment line aligned under the previous line's trailing comment continues it.
    if (trailing_column > 0 && pending == 0 && line ~ /^[ \t]*\/\// && index(line, "//") == trailing_column) {
        print substr(line, 1, trailing_column - 1) "///<" plain(substr(line, trailing_column + 2))
        next
    }
    trailing_column = 0
    if (line ~ /^[ \t]*\/\//) {
        if (pending == 0) first_block = !seen_code
        block[++pending] = line
        next
    }
    if (line ~ /^[ \t]*\/\*/ && pending == 0) {
        first_block = !seen_code
        cstyle = 1
        block[++pending] = line
        if (line !~ /\*\//) in_block = 1
        next
    }
    if (pending > 0) {
        if (first_block) flush(1, 1)
        else flush(line ~ /^[ \t]*[^ \t#]/ || line ~ /^[ \t]*#[ \t]*define/, 0)
    }
    if (line ~ /[^ \t]/) seen_code = 1
    print trailing(line)
}

END { flush(0, 0) }
