// A reference HTTP/1.1 server for the differential test: Node's own parser
// (llhttp) with its lenient flags off, a Host required, and the same header
// limit as the back end. It answers every request it parses with
// "METHOD TARGET BODY-LENGTH" and refuses what it cannot parse.
//   node strict_server.js PORT
'use strict';
const http = require('http');

const port = Number(process.argv[2]);
const server = http.createServer(
  { insecureHTTPParser: false, requireHostHeader: true, maxHeaderSize: 64 * 1024, keepAliveTimeout: 2000 },
  (req, res) => {
    let length = 0;
    req.on('data', (piece) => { length += piece.length; });
    req.on('end', () => { res.end(`${req.method} ${req.url} ${length}`); });
    req.on('error', () => res.destroy());
  });
server.listen(port, '127.0.0.1');
