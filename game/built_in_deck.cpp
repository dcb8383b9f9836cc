#include "built_in_deck.h"

const std::string &built_in_deck_file()
{
	// In ASCII, its accents escaped, as a file any editor shows alike.
	static const std::string file =
		R"({"memoria_deck": 1, "title": "Figuras", "language": "pt", "pairs": [
 {"text": "gato"}, {"text": "peixe"}, {"text": "p\u00e1ssaro"}, {"text": "\u00e1rvore"},
 {"text": "barco"}, {"text": "casa"}, {"text": "chave"}, {"text": "flor"}]}
)";
	return file;
}
