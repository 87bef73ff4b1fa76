# cmake -DINPUT=page.html -DOUTPUT=file.cpp -P review_page_embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('[^']*',){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.part"
"// Generated from app/services/review/review_page.html; do not edit.
#include \"app/services/review/review_package.h\"

namespace orvel::review {

namespace {
const char page_bytes[] = {
${bytes}
};
}  // namespace

QByteArray review_page_template() {
    return QByteArray::fromRawData(page_bytes, ${size});
}

}  // namespace orvel::review
")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
