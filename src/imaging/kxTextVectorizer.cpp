/*
 * Until another factory is assigned, asking for a vectorizer yields null.
 */
#include "imaging/kxTextVectorizer.h"

namespace zel::imaging {

base::TOwned<TVectorizer> NoVectorizer() { return nullptr; }
TVectorizerFactoryProc VectorizerFactory = NoVectorizer;

}  // namespace zel::imaging
