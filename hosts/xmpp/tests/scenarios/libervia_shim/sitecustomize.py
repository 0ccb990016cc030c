"""Loaded by the Libervia backend of the XMPP scenarios (it is first on that process's
PYTHONPATH), and by nothing else.

Libervia 0.9.0 (Debian 12) writes an XEP-0300 hash as the base64 of the digest's hex text and
reads one the same way, so the standard form (the base64 of the digest's bytes, which
Conversations, Dino and Gajim send) makes its file offer handling raise. This mends the two
methods of its hash plugin to the standard form and keeps the hex text it uses inside; nothing
else of Libervia is changed."""

import base64
import importlib.abc
import importlib.util
import sys

MODULE = "sat.plugins.plugin_xep_0300"


def _mend(module):
    cls = module.XEP_0300
    build = cls.buildHashElt

    def build_hash_elt(self, hash_, algo=cls.ALGO_DEFAULT):
        element = build(self, hash_, algo)
        element.children = [base64.b64encode(bytes.fromhex(hash_)).decode("ascii")]
        return element

    def parse_hash_elt(self, parent):
        # As the original: the strongest algorithm it knows, as (algo, hex text).
        algos = list(cls.ALGOS.keys())
        best_algo = best_value = None
        found = False
        for element in parent.elements(module.NS_HASHES, "hash"):
            found = True
            algo = element.getAttribute("algo")
            if algo not in algos:
                continue
            if best_algo is None or algos.index(best_algo) < algos.index(algo):
                best_algo = algo
                best_value = base64.b64decode(str(element)).hex()
        if not found:
            raise module.exceptions.NotFound
        if not best_algo or not best_value:
            raise module.exceptions.DataError
        return best_algo, best_value

    cls.buildHashElt = build_hash_elt
    cls.parseHashElt = parse_hash_elt


class _Finder(importlib.abc.MetaPathFinder):
    def find_spec(self, name, path, target=None):
        if name != MODULE:
            return None
        sys.meta_path.remove(self)
        try:
            spec = importlib.util.find_spec(name)
        finally:
            sys.meta_path.insert(0, self)
        if spec is None:
            return None
        loader = spec.loader

        class Loader(importlib.abc.Loader):
            def create_module(self, spec):
                return loader.create_module(spec)

            def exec_module(self, module):
                loader.exec_module(module)
                _mend(module)

        spec.loader = Loader()
        return spec


sys.meta_path.insert(0, _Finder())
