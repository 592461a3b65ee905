// Gathers the documents of the visible browser for the capture timer, and tells the program when a frame
// has navigated or finished loading and when a document has changed since it was last gathered. Injected
// into every frame in the program's own script world: the pages' scripts cannot see this code, its key or
// what it gathers.
//
// The top frame gathers on request. A frame reads its own document and those of its same-origin frames
// directly, and asks each cross-origin frame over a MessageChannel. An asked frame answers only once the
// asker has proved that it knows the key, bound to a fresh challenge and to the asked frame's place in the
// frame tree: otherwise any page could use this script to read frames that the browser keeps from it.
(function () {
    'use strict';

    const KEY = '@KEY@';
    const HELLO = 'mossbell-snapshot-hello';
    const TOP_BUDGET_MS = 2000;  // a frame that has not answered by then is left out
    const LEVEL_MARGIN_MS = 250;  // each level leaves its asker this long to hear the answer

    // The program reads console lines that begin with the key; the pages can neither read nor forge them.
    function notify(kind, text) {
        console.log(KEY + ' ' + kind + ' ' + text);
    }

    // SHA-256 (FIPS 180-4). Web Crypto is missing on plain-HTTP pages and is never synchronous.
    const K = new Uint32Array([
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
    ]);

    function rotr(x, n) {
        return (x >>> n) | (x << (32 - n));
    }

    function sha256Hex(text) {
        const bytes = new TextEncoder().encode(text);
        const message = new Uint8Array(((bytes.length + 72) >> 6) << 6);
        message.set(bytes);
        message[bytes.length] = 0x80;
        const view = new DataView(message.buffer);
        view.setUint32(message.length - 8, Math.floor(bytes.length / 0x20000000));
        view.setUint32(message.length - 4, (bytes.length << 3) >>> 0);
        const h = new Uint32Array([
            0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
        ]);
        const w = new Uint32Array(64);
        for (let offset = 0; offset < message.length; offset += 64) {
            for (let t = 0; t < 16; t++) {
                w[t] = view.getUint32(offset + 4 * t);
            }
            for (let t = 16; t < 64; t++) {
                const s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >>> 3);
                const s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >>> 10);
                w[t] = w[t - 16] + s0 + w[t - 7] + s1;
            }
            let [a, b, c, d, e, f, g, k] = h;
            for (let t = 0; t < 64; t++) {
                const t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[t] + w[t];
                const t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
                k = g;
                g = f;
                f = e;
                e = (d + t1) >>> 0;
                d = c;
                c = b;
                b = a;
                a = (t1 + t2) >>> 0;
            }
            [a, b, c, d, e, f, g, k].forEach(function (x, i) {
                h[i] += x;
            });
        }
        return Array.from(h, function (x) {
            return x.toString(16).padStart(8, '0');
        }).join('');
    }

    function proof(challenge, path) {
        return sha256Hex(KEY + '|' + challenge + '|' + path);
    }

    function randomHex() {
        return Array.from(crypto.getRandomValues(new Uint32Array(4)), function (x) {
            return x.toString(16).padStart(8, '0');
        }).join('');
    }

    // The place of a frame in the tree: its index among its parent's frames, from the top down ("" for the
    // top, "0.2" for the third frame of the first). Cross-origin windows allow just these look-ups.
    function pathOf(win) {
        const parts = [];
        for (let w = win; w.parent !== w; w = w.parent) {
            const siblings = w.parent.frames;
            let i = 0;
            while (i < siblings.length && siblings[i] !== w) {
                i++;
            }
            parts.unshift(i);
        }
        return parts.join('.');
    }

    function childPath(path, i) {
        return path === '' ? String(i) : path + '.' + i;
    }

    function isAncestor(source) {
        for (let w = window; w.parent !== w; w = w.parent) {
            if (w.parent === source) {
                return true;
            }
        }
        return false;
    }

    // Change notices. A document is watched from its creation by its own frame's script, and from its first
    // gathering by the script that reads it; each watch tells of the first change after the document was
    // last read by that script ("changed"), then sleeps until the next read, so a busy page costs one
    // notice per gathering at most. Until a notice comes the program keeps what it gathered last.
    const WATCH = {subtree: true, childList: true, attributes: true, characterData: true};
    const watches = new WeakMap();  // document -> {observer, armed}

    function arm(doc) {
        let w = watches.get(doc);
        if (!w) {
            w = {armed: false};
            w.observer = new MutationObserver(function () {
                w.observer.disconnect();
                w.armed = false;
                notify('changed', '');
            });
            watches.set(doc, w);
        }
        if (!w.armed) {
            w.observer.observe(doc, WATCH);
            w.armed = true;
        }
    }

    arm(document);
    // The address can change without a change of the document or a navigation of the frame.
    window.addEventListener('hashchange', function () {
        notify('changed', '');
    });
    window.addEventListener('popstate', function () {
        notify('changed', '');
    });
    if (window.navigation) {
        // history.pushState and replaceState, which fire no event of their own
        window.navigation.addEventListener('navigate', function () {
            notify('changed', '');
        });
    }

    // A window's document and, in window.frames order, its frames' answers (null for a frame that gave
    // none). Same-origin frames are read from here; the others are asked.
    function gather(win, path, budget) {
        const doc = win.document;
        arm(doc);
        const answer = {
            url: String(win.location.href),
            host: String(win.location.host),
            html: doc.documentElement ? doc.documentElement.outerHTML : '',
            frames: [],
        };
        const asks = [];
        for (let i = 0; i < win.frames.length; i++) {
            const child = win.frames[i];
            let sameOrigin = false;
            try {
                sameOrigin = !!child.document;
            } catch (e) {
                // cross-origin
            }
            const p = childPath(path, i);
            asks.push(sameOrigin ? gatherSafely(child, p, budget) : ask(child, p, budget - LEVEL_MARGIN_MS));
        }
        return Promise.all(asks).then(function (frames) {
            answer.frames = frames;
            return answer;
        });
    }

    function gatherSafely(win, path, budget) {
        try {
            return gather(win, path, budget);
        } catch (e) {
            return Promise.resolve(null);  // a frame going away while it is read
        }
    }

    function ask(win, path, budget) {
        return new Promise(function (resolve) {
            if (budget <= 0) {
                resolve(null);
                return;
            }
            const channel = new MessageChannel();
            const port = channel.port1;
            let proved = false;
            const timer = setTimeout(function () {
                finish(null);
            }, budget);
            function finish(answer) {
                clearTimeout(timer);
                port.close();
                resolve(answer);
            }
            port.addEventListener('message', function (e) {
                const m = e.data;
                if (!proved && m && typeof m.challenge === 'string') {
                    proved = true;
                    port.postMessage({proof: proof(m.challenge, path), budget: budget - LEVEL_MARGIN_MS});
                } else if (proved && m && typeof m.answer === 'object') {
                    finish(m.answer);
                }
            });
            port.start();
            try {
                win.postMessage({[HELLO]: true}, '*', [channel.port2]);
            } catch (e) {
                finish(null);
            }
        });
    }

    if (window.parent === window) {
        // Asked by the program: request(id, heldId) starts a gathering, which ends with a notice "snapshot id";
        // take(id) then gives its JSON, or null when a later request has replaced it. When the documents are
        // exactly those that take() last gave, under heldId, the notice is "snapshot id same" and the program
        // keeps what it holds: a page that does not change costs a few bytes a tick, not its whole markup.
        let latest = null;
        let taken = null;
        window.mossbellSnapshot = {
            request: function (id, heldId) {
                gatherSafely(window, '', TOP_BUDGET_MS).then(function (answer) {
                    const json = JSON.stringify(answer);
                    if (taken && taken.id === heldId && taken.json === json) {
                        latest = null;
                        notify('snapshot', id + ' same');
                    } else {
                        latest = {id: id, json: json};
                        notify('snapshot', String(id));
                    }
                });
                return true;
            },
            take: function (id) {
                if (!latest || latest.id !== id) {
                    return null;
                }
                taken = latest;
                return latest.json;
            },
        };
        return;
    }

    notify('frame-navigated', location.href);
    window.addEventListener('load', function () {
        notify('frame-loaded', location.href);
    });

    window.addEventListener('message', function (e) {
        const m = e.data;
        if (!m || m[HELLO] !== true || e.ports.length !== 1) {
            return;
        }
        // The page's own message handlers need not see this.
        e.stopImmediatePropagation();
        if (!isAncestor(e.source)) {
            return;
        }
        const port = e.ports[0];
        const challenge = randomHex();
        const path = pathOf(window);
        port.addEventListener('message', function (r) {
            const reply = r.data;
            if (!reply || reply.proof !== proof(challenge, path) || typeof reply.budget !== 'number') {
                port.close();
                return;
            }
            gatherSafely(window, path, reply.budget).then(function (answer) {
                port.postMessage({answer: answer});
                port.close();
            });
        }, {once: true});
        port.start();
        port.postMessage({challenge: challenge});
    });
})();
