// Scanner for XML-like tagged text (headers such as <Name>value</Name>,
// <IMAGE kv=70 ma=5> or <XMin=10/>).
//
// Not an XML parser: it walks the text tag by tag, matches elements by the
// exact text of their opening tag, steps over tags ending in '/', and hands
// out raw text (quotes, entities and blanks stay as they are).
//
// A tag is the text between a '<' and the next '>' (or the end of the text).
// Every operation reads tags through one static tag buffer of 10240 bytes
// (longer tags are cut there; the walk still steps over the whole tag), so
// pointers into it are valid until the next scanner call. Markup_Get_Text
// returns slots of a ring of 10, each valid for the next 9 calls.
// Not re-entrant. Every operation gives 0 or NULL for a NULL text.
#pragma once

// Next tag of the text in the tag buffer; *count gets the number of
// characters consumed, up to and including the '>'. Without a '<' the tag is
// the empty text and *count the length of the text.
char* Markup_Next_Tag(const char* text, int* count);

// Characters from the start of text (just after an opening tag) to the end
// of the element's closing tag, '>' included; 0 when it is not closed.
int Markup_Element_Length(const char* text, const char* open_tag);

// Inner texts of every element whose opening tag is exactly name, joined.
char* Markup_Get_Text(const char* text, const char* name);

// Attribute text of the first tag named name (text after its first blank,
// cut at the next '/'); empty without a blank; NULL when there is none.
char* Markup_Find_Tag(const char* text, const char* name);

// Value of the first tag beginning with name (text after its first '=', cut
// at the next '/'); empty without '='; NULL when there is none.
char* Markup_Get_Assignment(const char* text, const char* name);

// 1 when some tag equals tag exactly, else 0.
int Markup_Has_Tag(const char* text, const char* tag);
